# Writes IN to OUT as a DOS text file, with CR LF line ends; a manual page
# (IN ending in .1) is rendered to plain text with GROFF first, without
# escape sequences, overstrikes or hyphenation. With ICONV given, OUT is
# written in UTF-16 with a byte order mark, as Windows writes its XML files.
#   cmake -DIN=... -DOUT=... [-DGROFF=groff] [-DICONV=iconv] -P dos-text.cmake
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
if(NOT ICONV)
  file(WRITE ${OUT} "${text}")
  return()
endif()
file(WRITE ${OUT}.utf8 "${text}")
execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-16 ${OUT}.utf8
  OUTPUT_FILE ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err)
file(REMOVE ${OUT}.utf8)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "iconv could not convert ${IN} to UTF-16: ${rc} ${err}")
endif()
