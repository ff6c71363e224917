# Installs the build into a scratch prefix and checks what lands there: each
# program, runnable, in the binary directory, its manual page beside the
# others, the documents, and no other file.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DPROGRAMS=a,b
#         -DBINDIR=bin -DMANDIR=share/man -DDOCDIR=share/doc/qxkit -P check_install.cmake
string(REPLACE "," ";" programs "${PROGRAMS}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(expected "${DOCDIR}/README.md" "${DOCDIR}/LICENSE")
foreach(prog ${programs})
  list(APPEND expected "${BINDIR}/${prog}" "${MANDIR}/man1/${prog}.1")

  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
      "${SOURCE_DIR}/man/${prog}.1" "${PREFIX}/${MANDIR}/man1/${prog}.1"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${MANDIR}/man1/${prog}.1 is not the page of the source tree")
  endif()

  # The installed program is the real one: without GTPATH an old program
  # prints its banner and the GTPATH message and exits with status 1; qxdb
  # says so on standard error and exits with status 2.
  string(TOUPPER "${prog}" upper)
  set(args)
  set(want "${upper} by Quillandrex\nBeta version 1. Released 5/6/93\nCannot find GTPATH\n")
  set(want_status 1)
  if(prog STREQUAL "qxdb")
    set(args info)
    set(want "qxdb: GTPATH is not set\n")
    set(want_status 2)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GTPATH "${PREFIX}/${BINDIR}/${prog}" ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL want_status OR NOT out STREQUAL want)
    message(FATAL_ERROR "installed ${prog} answered status ${status} with:\n${out}")
  endif()
endforeach()

file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()
message(STATUS "installed: ${found}")
