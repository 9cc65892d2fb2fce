# Ctrl-C stops a long run: the run goes on a thread of its own while R's thread looks for the
# interrupt, sets the run's stop flag and waits for it, and R then sees the interrupt as usual.

test_that("an interrupt stops a long run within a second or so", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  marker <- tempfile()
  # A Range of 300,000 lengths over the gulf file: over a minute of summing, in one call.
  writeLines(c(
    "library(tallymill)",
    "cat('started\\n')",
    sprintf("writeLines('started', '%s')", marker),
    "start <- Sys.time()",
    sprintf(paste0("r <- tryCatch({ tally('%s', scale = 'weis-goldstein', dyads = list(c('All', 'All')),",
                   " period = 'Range', min = 1, max = 300000); 'finished' }, interrupt = function(e) 'interrupted')"),
            real_data("gulf.weis.csv")),
    "cat(r, as.numeric(Sys.time() - start, units = 'secs'), '\\n')"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  # Once the script is about to run, half a second into the run, Ctrl-C.
  shell <- sprintf("%s %s & pid=$!; i=0; while [ ! -s %s ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; sleep 0.5; kill -INT $pid; wait $pid",
                   shQuote(rscript), shQuote(script), shQuote(marker))
  out <- suppressWarnings(system2("sh", c("-c", shQuote(shell)), stdout = TRUE, stderr = TRUE, timeout = 120))
  words <- strsplit(tail(out, 1), " ")[[1]]
  expect_identical(out[1], "started")
  expect_identical(words[1], "interrupted")
  expect_lt(as.numeric(words[2]), 5)
})
