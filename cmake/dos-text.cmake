# Writes IN to OUT as a DOS text file, with CR LF line ends; a manual page
# (IN ending in .1) is rendered to plain text with GROFF first, without
# escape sequences, overstrikes or hyphenation.
#   cmake -DIN=... -DOUT=... [-DGROFF=groff] -P dos-text.cmake
if(IN MATCHES "\\.1$")
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 -dAD=l ${IN}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "groff could not render ${IN}: ${rc} ${err}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
