# inspect() against a small file worked out by hand, a real sample's known counts, and its
# refusals and usage errors.

test_that("inspect() sums up a small file", {
  events <- event_file(c("900801,A,B,1", "900801,A,B,2", "900803,A,C,1", "900805,C,A,9",
                         "900809,B,A,1"))
  scale <- event_file(c("1,2.5", "2,-1"))
  s <- inspect(events, scale = scale, from = "1990-08-01", to = as.Date("1990-08-05"), top = 2)
  expect_identical(s$files$name, events)
  expect_identical(s$files$format, "classic")
  expect_identical(s$files$rows, 5)
  expect_identical(s$files$outside_window, 1)
  expect_identical(s$files$first, as.Date("1990-08-01"))
  expect_identical(s$files$last, as.Date("1990-08-09"))
  expect_identical(c(s$rows, s$counted, s$actors, s$codes, s$pairs), c(5, 4, 3, 3, 3))
  expect_identical(c(s$first, s$last), as.Date(c("1990-08-01", "1990-08-05")))
  # Sources A 3, C 1; targets B 2, then A and C 1 each, by name.
  expect_identical(s$top_sources, data.frame(name = c("A", "C"), count = c(3, 1)))
  expect_identical(s$top_targets, data.frame(name = c("B", "A"), count = c(2, 1)))
  expect_identical(s$top_pairs, data.frame(source = c("A", "A"), target = c("B", "C"), count = c(2, 1)))
  expect_identical(s$top_codes, data.frame(code = c("1", "2"), count = c(2, 1)))
  expect_identical(s$unscaled_codes, data.frame(code = "9", count = 1))
  none <- inspect(events, top = 0)
  expect_identical(nrow(none$top_pairs), 0L)
  expect_null(none$unscaled_codes)
})

test_that("inspect() of a real sample", {
  s <- inspect(real_data("gulf.weis.csv"), top = 3)
  expect_identical(s$rows, 54466)
  expect_identical(s$top_pairs$count[1], 2470)
  expect_identical(paste(s$top_pairs$source, s$top_pairs$target, sep = "--"), c("USA--IRQ", "IRQ--IRN", "IRN--IRQ"))
})

test_that("inspect() refuses as the command line does, and names a wrong argument", {
  missing_file <- file.path(tempdir(), "no-such-events.csv")
  err <- tryCatch(inspect(missing_file), error = function(e) e)
  expect_s3_class(err, "tallymill_refused")
  expect_match(conditionMessage(err), paste0("^Data Input Cancelled.  ", missing_file, " Could Not Be Read: "))
  expect_error(inspect(real_data("gulf.weis.csv"), top = -1), "`top` must be a whole number, 0 or more",
               class = "tallymill_usage")
  expect_error(inspect(real_data("gulf.weis.csv"), from = "1991-01-01", to = "1990-01-01"),
               "`from` must not be after `to`", class = "tallymill_usage")
})
