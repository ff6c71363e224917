# Installs the build into a scratch prefix and checks what lands there: each
# program, runnable, in the binary directory, the nightly script and its
# systemd units, every manual page compressed, the documents, and no other
# file (nothing under /etc outside the package's prefix /usr).
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DPROGRAMS=a,b
#         -DBINDIR=bin -DSBINDIR=sbin -DMANDIR=share/man -DDOCDIR=share/doc/qxkit
#         -DUNITDIR=lib/systemd/system -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_answer.cmake)
string(REPLACE "," ";" programs "${PROGRAMS}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

# A page installed compressed holds the page of the source tree.
function(check_page source installed)
  execute_process(COMMAND gzip -dc "${PREFIX}/${installed}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  file(READ "${source}" want)
  if(NOT rc EQUAL 0 OR NOT text STREQUAL want)
    message(FATAL_ERROR "${installed} is not ${source} compressed")
  endif()
endfunction()

set(expected
  "${DOCDIR}/README.md" "${DOCDIR}/copyright" "${DOCDIR}/changelog.gz" "${DOCDIR}/examples/qxkit.conf"
  "${SBINDIR}/qxkit-nightly" "${MANDIR}/man8/qxkit-nightly.8.gz"
  "${UNITDIR}/qxkit-nightly.service" "${UNITDIR}/qxkit-nightly.timer"
  # the example templates of qxdb top --template
  "${DOCDIR}/examples/top80.txt" "${DOCDIR}/examples/top10.ans")
check_page("${SOURCE_DIR}/man/qxkit-nightly.8" "${MANDIR}/man8/qxkit-nightly.8.gz")
check_page("${SOURCE_DIR}/packaging/changelog" "${DOCDIR}/changelog.gz")
foreach(prog ${programs})
  list(APPEND expected "${BINDIR}/${prog}" "${MANDIR}/man1/${prog}.1.gz")
  check_page("${SOURCE_DIR}/man/${prog}.1" "${MANDIR}/man1/${prog}.1.gz")

  installed_answer(${prog} "\n" args want want_status)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GTPATH "${PREFIX}/${BINDIR}/${prog}" ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL want_status OR NOT out STREQUAL want)
    message(FATAL_ERROR "installed ${prog} answered status ${status} with:\n${out}")
  endif()
endforeach()

# The service starts the script of this prefix, which finds this prefix's programs.
file(READ "${PREFIX}/${UNITDIR}/qxkit-nightly.service" service)
if(NOT service MATCHES "\nExecStart=${PREFIX}/${SBINDIR}/qxkit-nightly\n")
  message(FATAL_ERROR "the service does not start ${PREFIX}/${SBINDIR}/qxkit-nightly:\n${service}")
endif()
execute_process(COMMAND "${PREFIX}/${SBINDIR}/qxkit-nightly" -c /nonexistent.conf
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err STREQUAL "qxkit-nightly: cannot read the configuration /nonexistent.conf\n")
  message(FATAL_ERROR "installed qxkit-nightly answered status ${status} with:\n${err}")
endif()

file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()
message(STATUS "installed: ${found}")
