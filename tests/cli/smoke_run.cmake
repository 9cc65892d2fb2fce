# Runs the built tool on the small files beside this script and compares the table it writes.

# Runs tallymill-cli with ARGS (and INPUT on standard input, when given), then checks its exit
# status, its status lines against LINES and the table in TABLE against expected_daily.txt.
function(expect_daily_table)
  cmake_parse_arguments(RUN "" "TABLE;LINES;INPUT" "ARGS" ${ARGN})
  set(io)
  if(RUN_INPUT)
    list(APPEND io INPUT_FILE ${RUN_INPUT} OUTPUT_FILE ${RUN_TABLE})
  endif()
  execute_process(COMMAND ${CLI} ${RUN_ARGS} ${io} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tallymill-cli ${RUN_ARGS} exited with ${rc}: ${err}")
  endif()
  if(NOT err STREQUAL "${RUN_LINES}")
    message(FATAL_ERROR "unexpected status lines from tallymill-cli ${RUN_ARGS}: ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${RUN_TABLE} ${DATA}/expected_daily.txt
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${RUN_TABLE} differs from expected_daily.txt")
  endif()
endfunction()

set(common --scale ${DATA}/scale.txt --dyads ${DATA}/dyads.txt --dyad USA All --period "1 Day")
expect_daily_table(TABLE ${OUT} LINES "${OUT} Successfully Created\n"
                   ARGS --events ${DATA}/events.txt ${common} --out ${OUT})
# The same events from standard input, the table to standard output: the bytes are the same.
expect_daily_table(TABLE ${OUT}.piped INPUT ${DATA}/events.txt LINES "Table Written to Standard Output.\n"
                   ARGS --events - ${common} --out -)
