# Renders one manual page the way man(1) does, for a UTF-8 and for a plain
# ASCII terminal, with every groff warning enabled; any warning fails.
#   cmake -DPAGE=man/qxcount.1 -P check_manpage.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message("groff is not installed: ${PAGE} not checked")
  return()
endif()
foreach(device utf8 ascii)
  execute_process(COMMAND "${GROFF}" -man -ww -T${device} "${PAGE}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -T${device} ${PAGE} (status ${rc}):\n${warnings}")
  endif()
  if(text STREQUAL "")
    message(FATAL_ERROR "groff -T${device} ${PAGE} rendered nothing")
  endif()
endforeach()
