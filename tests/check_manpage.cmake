# Checks one manual page with one formatter:
#   groff   renders it the way man(1) does, for a UTF-8 and for a plain ASCII
#           terminal, with every groff warning enabled; any warning fails;
#   mandoc  its lint (mandoc -Tlint) must print nothing, and mandoc must
#           render it.
# With either, the page must fit an 80-column terminal (MANWIDTH=80, for
# which man gives groff no line length and groff keeps its own 78). The
# width is measured on the ASCII rendering, where no character is narrower
# than on a UTF-8 terminal.
#   cmake -DPAGE=man/qxcount.1 -DFORMATTER=groff|mandoc -P check_manpage.cmake
find_program(FORMATTER_PATH ${FORMATTER})
if(NOT FORMATTER_PATH)
  message("${FORMATTER} is not installed: ${PAGE} not checked")
  return()
endif()

# Fails when a line of the rendered text is wider than 80 columns.
function(check_width device text)
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")  # bold and underline by overstriking
  string(REPEAT "[^\n]" 81 too_wide)
  string(REGEX MATCH "[^\n]*${too_wide}[^\n]*" line "${text}")
  if(line)
    string(LENGTH "${line}" width)
    message(FATAL_ERROR "${FORMATTER} -T${device} ${PAGE}: a line of ${width} columns:\n${line}")
  endif()
endfunction()

if(FORMATTER STREQUAL "groff")
  foreach(device utf8 ascii)
    execute_process(COMMAND "${FORMATTER_PATH}" -man -ww -T${device} -P-cbou "${PAGE}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff -T${device} ${PAGE} (status ${rc}):\n${warnings}")
    endif()
    if(text STREQUAL "")
      message(FATAL_ERROR "groff -T${device} ${PAGE} rendered nothing")
    endif()
  endforeach()
  check_width(ascii "${text}")
elseif(FORMATTER STREQUAL "mandoc")
  execute_process(COMMAND "${FORMATTER_PATH}" -Tlint "${PAGE}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
  if(NOT rc EQUAL 0 OR NOT lint STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint ${PAGE} (status ${rc}):\n${lint}")
  endif()
  execute_process(COMMAND "${FORMATTER_PATH}" -Tascii "${PAGE}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "mandoc -Tascii ${PAGE} (status ${rc}) rendered nothing:\n${err}")
  endif()
  check_width(ascii "${text}")
else()
  message(FATAL_ERROR "no such formatter: ${FORMATTER}")
endif()
