# Renders one scdoc source to a manual page and compresses it without a name or time stamp:
#   cmake -DSCDOC=... -DGZIP=... -DEPOCH=... -DINPUT=page.1.scd -DOUTPUT=page.1 -P RenderManPage.cmake
# writes OUTPUT and OUTPUT.gz. EPOCH is the date the page shows, in seconds since 1970.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
