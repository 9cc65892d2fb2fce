# Runs the built tool with --plot where there is no display and no platform chosen: the table
# goes to standard output, the chart to a PNG file, and standard error holds only the two lines.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${CLI} --events ${DATA}/events.txt --scale ${DATA}/scale.txt --dyads ${DATA}/dyads.txt
          --dyad USA All --period "1 Day" --out - --plot ${OUT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE table ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tallymill-cli exited with ${rc}: ${err}")
endif()
if(NOT err STREQUAL "Table Written to Standard Output.\nChart ${OUT} Successfully Created\n")
  message(FATAL_ERROR "unexpected status lines: ${err}")
endif()
file(READ ${DATA}/expected_daily.txt expected)
if(NOT table STREQUAL expected)
  message(FATAL_ERROR "the table on standard output differs from expected_daily.txt")
endif()
file(READ ${OUT} magic LIMIT 8 HEX)
if(NOT magic STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "${OUT} is no PNG file")
endif()
