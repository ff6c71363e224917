# Runs one fuzz target on a scratch copy of its seed corpus for
# $ENV{QX_FUZZ_SECONDS} seconds (default 60) and fails on any report; the log
# and any crashing input stay in WORK.
#   cmake -DFUZZER=... -DCORPUS=... -DWORK=... -P run_fuzzer.cmake
set(seconds 60)
if(DEFINED ENV{QX_FUZZ_SECONDS})
  set(seconds "$ENV{QX_FUZZ_SECONDS}")
endif()
if(NOT seconds MATCHES "^[0-9]+$" OR seconds EQUAL 0)
  message(FATAL_ERROR "QX_FUZZ_SECONDS must be a whole number of seconds above 0, not '${seconds}'")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/tmp")
file(GLOB seeds "${CORPUS}/*")
file(COPY ${seeds} DESTINATION "${WORK}/corpus")

set(ENV{TMPDIR} "${WORK}/tmp")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${seconds} -timeout=30 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix=${WORK}/ "${WORK}/corpus"
  RESULT_VARIABLE rc
  OUTPUT_FILE "${WORK}/log"
  ERROR_FILE "${WORK}/log")
file(READ "${WORK}/log" log)
if(NOT rc EQUAL 0)
  string(LENGTH "${log}" size)
  if(size GREATER 6000)
    math(EXPR from "${size} - 6000")
    string(SUBSTRING "${log}" ${from} -1 log)
  endif()
  message(FATAL_ERROR "${FUZZER} failed (status ${rc}); log ${WORK}/log:\n${log}")
endif()
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" runs "${log}")
string(REGEX MATCH "[0-9]+$" runs "${runs}")
message(STATUS "${runs} inputs in ${seconds} s, no fault")
