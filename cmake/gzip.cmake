# Compresses one file as Debian wants it: gzip -9n.
#   cmake -DGZIP=gzip -DIN=file -DOUT=file.gz -P gzip.cmake
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${GZIP}" -9n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${GZIP} -9n ${IN} failed: ${rc}")
endif()
