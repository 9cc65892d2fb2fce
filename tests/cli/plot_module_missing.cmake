# Runs a copy of the built tool that has no chart module beside it (outside the build tree),
# from a folder that holds working copies of the module: the table is still written, the chart
# is refused with its line and the exit status, and nothing is loaded from the working folder.
string(RANDOM LENGTH 12 tag)
set(dir /tmp/tallymill-plot-missing-${tag})
file(MAKE_DIRECTORY ${dir}/bin ${dir}/run/lib/tallymill)
file(COPY ${CLI} DESTINATION ${dir}/bin)
get_filename_component(name ${CLI} NAME)
file(COPY ${MODULE} DESTINATION ${dir}/run)
file(COPY ${MODULE} DESTINATION ${dir}/run/lib/tallymill)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${dir}/bin/${name} --events ${DATA}/events.txt --scale ${DATA}/scale.txt --dyads ${DATA}/dyads.txt
          --dyad USA All --period "1 Day" --out table.txt --plot chart.png
  WORKING_DIRECTORY ${dir}/run RESULT_VARIABLE rc ERROR_VARIABLE err)
set(table "")
if(EXISTS ${dir}/run/table.txt)
  file(READ ${dir}/run/table.txt table)
endif()
set(drawn FALSE)
if(EXISTS ${dir}/run/chart.png)
  set(drawn TRUE)
endif()
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "tallymill-cli without its chart module exited with ${rc}: ${err}")
endif()
if(NOT err STREQUAL "table.txt Successfully Created\nChart chart.png Not Created.  Its Module Could Not Be Loaded.\n")
  message(FATAL_ERROR "unexpected status lines: ${err}")
endif()
file(READ ${DATA}/expected_daily.txt expected)
if(NOT table STREQUAL expected)
  message(FATAL_ERROR "the table differs from expected_daily.txt")
endif()
if(drawn)
  message(FATAL_ERROR "chart.png was drawn by a module from the working folder")
endif()
