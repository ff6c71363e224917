# Installs the Windows build into a scratch folder, laid out as its ZIP, and
# checks what lands there: each program, runnable under the emulator, with a
# console in CR LF, its manual page as text beside it, the documents, and no
# other file.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DPROGRAMS=a,b
#         -DBINDIR=. -DMANDIR=. -DDOCDIR=. -DEXE=.exe -DPAGES=<the rendered pages>
#         -DPAGE_EXT=.txt -DRUNNER=<emulator, commas for spaces> -DCRLF=ON -P check_zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_answer.cmake)
string(REPLACE "," ";" programs "${PROGRAMS}")
string(REPLACE "," ";" runner "${RUNNER}")
if(NOT DEFINED PAGES)
  set(PAGES "${SOURCE_DIR}/man")
endif()
if(NOT DEFINED PAGE_EXT)
  set(PAGE_EXT ".1")
endif()
set(eol "\n")
if(CRLF)
  set(eol "\r\n")
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(expected "${DOCDIR}/README.md" "${DOCDIR}/LICENSE")
foreach(prog ${programs})
  set(page "${MANDIR}/${prog}${PAGE_EXT}")
  list(APPEND expected "${BINDIR}/${prog}${EXE}" "${page}")

  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
      "${PAGES}/${prog}${PAGE_EXT}" "${PREFIX}/${page}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${page} is not the page of ${PAGES}")
  endif()

  installed_answer(${prog} "${eol}" args text want_status)
  # Compared as bytes: CMake's text reads drop the CRs.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GTPATH ${runner} "${PREFIX}/${BINDIR}/${prog}${EXE}"
      ${args}
    RESULT_VARIABLE status OUTPUT_FILE "${PREFIX}.out" ERROR_FILE "${PREFIX}.out")
  file(READ "${PREFIX}.out" out HEX)
  string(HEX "${text}" want)
  if(NOT status EQUAL want_status OR NOT out STREQUAL want)
    message(FATAL_ERROR "installed ${prog} answered status ${status} with the bytes ${out}")
  endif()
endforeach()

list(TRANSFORM expected REPLACE "^\\./" "")  # a folder given as "."
file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()
message(STATUS "installed: ${found}")
