# Installs the build into PREFIX, staged under a scratch directory DESTDIR,
# and checks what lands there: each program, runnable, in the binary
# directory, the nightly script and its systemd units, the log rotation where
# logrotate reads it, every manual page compressed, the documents, and no
# other file (no configuration in /etc: that is for the package's prefix
# /usr alone).
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DDESTDIR=... -DPREFIX=/usr/local -DPROGRAMS=a,b
#         -DBINDIR=bin -DSBINDIR=sbin -DMANDIR=share/man -DDOCDIR=share/doc/qxkit
#         -DUNITDIR=lib/systemd/system -DLOGROTATEDIR=/etc/logrotate.d -DDATADIR=share -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_answer.cmake)
string(REPLACE "," ";" programs "${PROGRAMS}")
file(REMOVE_RECURSE "${DESTDIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${DESTDIR}"
    "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

# Where a directory of the installation lands, from the root of the staging
# directory: under the prefix unless absolute.
function(staged var dir)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${PREFIX}/${dir}")
  endif()
  string(REGEX REPLACE "^/" "" dir "${dir}")
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
foreach(dir BINDIR SBINDIR MANDIR DOCDIR UNITDIR LOGROTATEDIR DATADIR)
  staged(${dir} "${${dir}}")
endforeach()
set(root "${DESTDIR}")

# A page installed compressed holds the page of the source tree.
function(check_page source installed)
  execute_process(COMMAND gzip -dc "${root}/${installed}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  file(READ "${source}" want)
  if(NOT rc EQUAL 0 OR NOT text STREQUAL want)
    message(FATAL_ERROR "${installed} is not ${source} compressed")
  endif()
endfunction()

set(expected
  "${DOCDIR}/README.md" "${DOCDIR}/copyright" "${DOCDIR}/changelog.gz" "${DOCDIR}/examples/qxkit.conf"
  "${SBINDIR}/qxkit-nightly" "${MANDIR}/man8/qxkit-nightly.8.gz"
  "${UNITDIR}/qxkit-nightly@.service" "${UNITDIR}/qxkit-nightly@.timer" "${LOGROTATEDIR}/qxkit"
  # the rotation the service runs over its per-user logs
  "${DATADIR}/qxkit/qxkit-nightly.logrotate"
  # the example templates of qxdb top --template
  "${DOCDIR}/examples/top80.txt" "${DOCDIR}/examples/top10.ans")
check_page("${SOURCE_DIR}/man/qxkit-nightly.8" "${MANDIR}/man8/qxkit-nightly.8.gz")
check_page("${SOURCE_DIR}/packaging/changelog" "${DOCDIR}/changelog.gz")
foreach(prog ${programs})
  list(APPEND expected "${BINDIR}/${prog}" "${MANDIR}/man1/${prog}.1.gz")
  check_page("${SOURCE_DIR}/man/${prog}.1" "${MANDIR}/man1/${prog}.1.gz")

  installed_answer(${prog} "\n" args want want_status)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GTPATH "${root}/${BINDIR}/${prog}" ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL want_status OR NOT out STREQUAL want)
    message(FATAL_ERROR "installed ${prog} answered status ${status} with:\n${out}")
  endif()
endforeach()

# The log rotation is the one of the source tree, and rotates the log the
# script writes by default.
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
    "${SOURCE_DIR}/nightly/qxkit.logrotate" "${root}/${LOGROTATEDIR}/qxkit"
  RESULT_VARIABLE differs)
file(READ "${SOURCE_DIR}/nightly/qxkit-nightly.in" script)
file(STRINGS "${root}/${LOGROTATEDIR}/qxkit" rotated LIMIT_COUNT 1)
string(REGEX REPLACE " *{$" "" rotated "${rotated}")
if(NOT differs EQUAL 0 OR NOT script MATCHES " LOG=\\\${QXKIT_NIGHTLY_LOG:-${rotated}}")
  message(FATAL_ERROR "${LOGROTATEDIR}/qxkit does not rotate the default log of qxkit-nightly")
endif()

# The service starts the script of this prefix, which finds this prefix's
# programs; the timer makes up for a run missed while the machine was off.
file(READ "${root}/${UNITDIR}/qxkit-nightly@.service" service)
if(NOT service MATCHES "\nExecStart=/${SBINDIR}/qxkit-nightly\n")
  message(FATAL_ERROR "the service does not start /${SBINDIR}/qxkit-nightly:\n${service}")
endif()
# Before the run, the service rotates the per-user logs with the
# installed rotation of the source tree.
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
    "${SOURCE_DIR}/nightly/qxkit-nightly-users.logrotate" "${root}/${DATADIR}/qxkit/qxkit-nightly.logrotate"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0 OR NOT service MATCHES
   "\nExecStartPre=-/[^ \n]*/logrotate --state /var/log/qxkit-nightly/logrotate.status /${DATADIR}/qxkit/qxkit-nightly.logrotate\n")
  message(FATAL_ERROR "the service does not rotate its logs with /${DATADIR}/qxkit/qxkit-nightly.logrotate:\n${service}")
endif()
file(READ "${root}/${UNITDIR}/qxkit-nightly@.timer" timer)
if(NOT timer MATCHES "\nPersistent=true\n")
  message(FATAL_ERROR "the timer does not make up for missed runs:\n${timer}")
endif()
execute_process(COMMAND "${root}/${SBINDIR}/qxkit-nightly" -c /nonexistent.conf
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err STREQUAL "qxkit-nightly: cannot read the configuration /nonexistent.conf\n")
  message(FATAL_ERROR "installed qxkit-nightly answered status ${status} with:\n${err}")
endif()

# The units as systemd reads them, for one board's user: they verify, and
# the service's exposure to what it could harm is 2.5 or lower.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  # The staged units name the script where it will be installed; systemd
  # checks that it is there, so they are verified as copies that name the
  # staged script.
  set(units "${DESTDIR}-units")
  file(REMOVE_RECURSE "${units}")
  file(MAKE_DIRECTORY "${units}")
  string(REPLACE "\nExecStart=/${SBINDIR}/" "\nExecStart=${root}/${SBINDIR}/" staged_service "${service}")
  file(WRITE "${units}/qxkit-nightly@.service" "${staged_service}")
  file(COPY "${root}/${UNITDIR}/qxkit-nightly@.timer" DESTINATION "${units}")
  set(service "${units}/qxkit-nightly@bbs.service")
  execute_process(COMMAND "${SYSTEMD_ANALYZE}" verify --man=no "${service}" "${units}/qxkit-nightly@bbs.timer"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "systemd-analyze verify (status ${rc}):\n${out}")
  endif()
  execute_process(COMMAND "${SYSTEMD_ANALYZE}" security --offline=true --no-pager "${service}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCH "Overall exposure level for qxkit-nightly@bbs.service: ([0-9]+\\.[0-9]+)" found "${out}")
  if(NOT found OR CMAKE_MATCH_1 GREATER 2.5)
    message(FATAL_ERROR "systemd-analyze security rates the service above 2.5:\n${out}")
  endif()
  message(STATUS "systemd-analyze: the units verify; the service's exposure is ${CMAKE_MATCH_1}")
else()
  message(STATUS "systemd-analyze is not installed: the units are not checked")
endif()

file(GLOB_RECURSE found RELATIVE "${root}" "${root}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()
message(STATUS "installed: ${found}")
