# Runs the built tool on the small files beside this script and compares the table it writes.
execute_process(
  COMMAND ${CLI} --events ${DATA}/events.txt --scale ${DATA}/scale.txt --dyads ${DATA}/dyads.txt
          --dyad USA All --period "1 Day" --out ${OUT}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tallymill-cli exited with ${rc}: ${err}")
endif()
if(NOT err STREQUAL "${OUT} Successfully Created\n")
  message(FATAL_ERROR "unexpected status lines: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${DATA}/expected_daily.txt RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${OUT} differs from expected_daily.txt")
endif()

# The same events from standard input, the table to standard output: the bytes are the same.
execute_process(
  COMMAND ${CLI} --events - --scale ${DATA}/scale.txt --dyads ${DATA}/dyads.txt --dyad USA All --period "1 Day"
          --out -
  INPUT_FILE ${DATA}/events.txt OUTPUT_FILE ${OUT}.piped RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tallymill-cli --events - --out - exited with ${rc}: ${err}")
endif()
if(NOT err STREQUAL "Table Written to Standard Output.\n")
  message(FATAL_ERROR "unexpected status lines from standard input: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}.piped ${DATA}/expected_daily.txt RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "the table read from standard input differs from expected_daily.txt")
endif()
