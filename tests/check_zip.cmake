# Installs the Windows build into a scratch folder, laid out as its ZIP, and
# checks what lands there: the one folder DIR, and in it each program,
# runnable under the emulator, with a console in CR LF, its manual page as
# text, the documents, the nightly script and its scheduled task, and no
# other file. The texts are the build's, in CR LF; the task is in UTF-16.
# With OBJDUMP, each program is also held to needing no DLL but Windows'
# own: everything else, zlib too, is linked in.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DPROGRAMS=a,b -DDIR=qxkit
#         -DEXE=.exe -DPAGES=<the rendered texts> -DPAGE_EXT=.txt
#         -DRUNNER=<emulator, commas for spaces> -DCRLF=ON [-DOBJDUMP=...] -P check_zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_answer.cmake)
string(REPLACE "," ";" programs "${PROGRAMS}")
string(REPLACE "," ";" runner "${RUNNER}")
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
set(dir "${PREFIX}/${DIR}")

# A text of the folder is the one the build made, with CR LF line ends.
function(check_text name)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PAGES}/${name}" "${dir}/${name}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${DIR}/${name} is not the text of ${PAGES}")
  endif()
  # As bytes, since CMake's text reads drop the CRs: " 0a" is a line end
  # once each " 0d 0a" is gone.
  file(READ "${dir}/${name}" bytes HEX)
  string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
  string(REPLACE " 0d 0a" "" bare "${bytes}")
  string(FIND "${bare}" " 0a" lf)
  if(bytes STREQUAL "" OR NOT lf EQUAL -1)
    message(FATAL_ERROR "${DIR}/${name} is empty or has a line end without CR")
  endif()
endfunction()

set(expected README.md LICENSE qxnightly.cmd qxnightly.xml)
foreach(name README.md LICENSE qxnightly.cmd)
  check_text(${name})
endforeach()
# The DLLs that every Windows has.
set(system_dlls ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL)
foreach(prog ${programs})
  if(OBJDUMP)
    execute_process(COMMAND "${OBJDUMP}" -p "${dir}/${prog}${EXE}" OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" dlls "${imports}")
    if(NOT rc EQUAL 0 OR NOT dlls)
      message(FATAL_ERROR "${OBJDUMP} cannot read the imports of ${prog}${EXE}")
    endif()
    foreach(dll ${dlls})
      string(REPLACE "DLL Name: " "" dll "${dll}")
      string(TOUPPER "${dll}" upper)
      list(FIND system_dlls "${upper}" known)
      if(known EQUAL -1)
        message(FATAL_ERROR "${prog}${EXE} needs ${dll}, which Windows does not have")
      endif()
    endforeach()
  endif()
  list(APPEND expected "${prog}${EXE}" "${prog}${PAGE_EXT}")
  check_text("${prog}${PAGE_EXT}")

  installed_answer(${prog} "${eol}" args text want_status)
  # Compared as bytes: CMake's text reads drop the CRs.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GTPATH ${runner} "${dir}/${prog}${EXE}" ${args}
    RESULT_VARIABLE status OUTPUT_FILE "${PREFIX}.out" ERROR_FILE "${PREFIX}.out")
  file(READ "${PREFIX}.out" out HEX)
  string(HEX "${text}" want)
  if(NOT status EQUAL want_status OR NOT out STREQUAL want)
    message(FATAL_ERROR "installed ${prog} answered status ${status} with the bytes ${out}")
  endif()
endforeach()

# The task, as Task Scheduler writes one: UTF-16, little-endian, with a byte
# order mark, CR LF line ends; it starts the script where the MSI puts it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PAGES}/qxnightly.xml" "${dir}/qxnightly.xml"
  RESULT_VARIABLE differs)
file(READ "${dir}/qxnightly.xml" task HEX)
string(HEX "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" start)
string(REGEX REPLACE "(..)" "\\100" start "${start}")
string(HEX "<Command>\"%ProgramFiles%\\${DIR}\\qxnightly.cmd\"</Command>\r\n" command)
string(REGEX REPLACE "(..)" "\\100" command "${command}")
string(FIND "${task}" "${command}" at)
if(NOT differs EQUAL 0 OR NOT task MATCHES "^fffe${start}" OR at EQUAL -1)
  message(FATAL_ERROR "${DIR}/qxnightly.xml is not the task in UTF-16 that starts "
    "%ProgramFiles%\\${DIR}\\qxnightly.cmd")
endif()

list(TRANSFORM expected PREPEND "${DIR}/")
file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()
message(STATUS "installed: ${found}")
