# tally() against tallymill-cli's long table of the same request, for the real samples and every
# option family; then the forms of the arguments, the types, the status lines, warnings,
# refusals and usage errors.

gulf <- real_data("gulf.weis.csv")
casia <- real_data("casia.weis.csv")
levant <- real_data("levant.cameo.csv")
turkey <- real_data("turkey.cameo.csv")
balkans <- real_data("balkans.weis.csv")
gdelt1 <- real_data("original", "gdelt", "gdelt1.events.sample.tsv")
gdelt2 <- real_data("original", "gdelt", "gdelt2.events.sample.tsv")
icews <- real_data("original", "icews-pkg", "events.2018.sample.tab")

# Each case: the arguments of tally() and the same request on the command line.
cases <- list(
  list(name = "gulf weekly, two dyads",
       r = list(gulf, scale = "weis-goldstein",
                dyads = data.frame(source = c("USA", "IRQ"), target = c("IRQ", "USA")),
                period = "1 Week"),
       cli = c("--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--dyad", "IRQ",
               "USA", "--period", "1 Week")),
  list(name = "balkans, every source monthly",
       r = list(balkans, scale = "weis-goldstein", panel = "sources", fill = "events", period = "month"),
       cli = c("--events", balkans, "--scale", "weis-goldstein", "--panel", "sources", "--fill", "events",
               "--period", "month")),
  list(name = "levant, every target quarterly",
       r = list(levant, scale = "cameo-goldstein-icews", panel = "targets", period = "Quarterly"),
       cli = c("--events", levant, "--scale", "cameo-goldstein-icews", "--panel", "targets", "--period",
               "Quarterly")),
  list(name = "turkey, Custom 10 days, every pair with totals",
       r = list(turkey, scale = "cameo-goldstein-keds", panel = "pairs", fill = "events",
                total_events = TRUE, period = "Custom", days = 10),
       cli = c("--events", turkey, "--scale", "cameo-goldstein-keds", "--panel", "pairs", "--fill", "events",
               "--total-events", "--period", "Custom", "--days", "10")),
  list(name = "casia, Range 5 to 8 days, single sums",
       r = list(casia, scale = "weis-goldstein", dyads = list(c("UNO", "AFG"), c("ARM", "AZR")),
                period = "Range", min = 5, max = 8, sums = "single"),
       cli = c("--events", casia, "--scale", "weis-goldstein", "--dyad", "UNO", "AFG", "--dyad", "ARM", "AZR",
               "--period", "Range", "--min", "5", "--max", "8", "--sums", "single")),
  list(name = "gulf, date window, one a day, mean, calendar weeks from Sunday",
       r = list(gulf, scale = "weis-goldstein", dyads = list(c("USA", "IRQ"), c("IRQ", "All")),
                from = as.Date("1990-08-02"), to = "1991-02-28", one_a_day = TRUE, statistic = "mean",
                align = "calendar", week_start = "sunday", period = "week"),
       cli = c("--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--dyad", "IRQ", "All",
               "--from", "1990-08-02", "--to", "1991-02-28", "--one-a-day", "--statistic", "mean", "--align",
               "calendar", "--week-start", "sunday", "--period", "week")),
  list(name = "levant, counts of every event yearly, undirected, in memory",
       r = list(levant, dyads = list(c("All", "All"), c("ISR", "PAL")), statistic = "count",
                undirected = TRUE, in_memory = TRUE, period = "Yearly"),
       cli = c("--events", levant, "--dyad", "All", "All", "--dyad", "ISR", "PAL", "--statistic", "count",
               "--undirected", "--in-memory", "--period", "Yearly")),
  list(name = "levant, every unordered pair, exact sums",
       r = list(levant, scale = "cameo-goldstein-icews", panel = "pairs", undirected = TRUE, fill = "events",
                sums = "exact", period = "Semi-annually"),
       cli = c("--events", levant, "--scale", "cameo-goldstein-icews", "--panel", "pairs", "--undirected",
               "--fill", "events", "--sums", "exact", "--period", "Semi-annually")),
  list(name = "GDELT 2.0, weights from the feed, countries, row filter",
       r = list(gdelt2, weight_column = "goldstein", actors = "country", where = "IsRootEvent=1",
                dyads = list(c("USA", "All"), c("All", "All")), period = "1 Day"),
       cli = c("--events", gdelt2, "--weight-column", "goldstein", "--actors", "country", "--where",
               "IsRootEvent=1", "--dyad", "USA", "All", "--dyad", "All", "All", "--period", "1 Day")),
  list(name = "GDELT 1.0 named outright, a scale",
       r = list(gdelt1, format = "gdelt1", scale = "cameo-goldstein-icews", panel = "sources",
                fill = "events", period = "1 Month"),
       cli = c("--events", gdelt1, "--format", "gdelt1", "--scale", "cameo-goldstein-icews", "--panel",
               "sources", "--fill", "events", "--period", "1 Month")),
  list(name = "ICEWS, countries, intensity, duplicates by country",
       r = list(icews, actors = "country", weight_column = "intensity", one_a_day = TRUE,
                duplicate_key = "level", dyads = list(c("United States", "North Korea")), period = "2 Weeks"),
       cli = c("--events", icews, "--actors", "country", "--weight-column", "intensity", "--one-a-day",
               "--duplicate-key", "level", "--dyad", "United States", "North Korea", "--period", "2 Weeks")),
  list(name = "named columns with a header, and a gzip and a zip file",
       r = list(c(format_fixture("columns_semicolon_header.csv")), format = "columns",
                columns = c("Datum", "Quelle", "Ziel", "Code", "Gewicht"), delimiter = "semicolon",
                header = TRUE, dyads = list(c("USA", "AFG"), c("AFG", "All")), period = "1 Day"),
       cli = c("--events", format_fixture("columns_semicolon_header.csv"), "--format", "columns", "--columns",
               "Datum,Quelle,Ziel,Code,Gewicht", "--delimiter", "semicolon", "--header", "--dyad", "USA",
               "AFG", "--dyad", "AFG", "All", "--period", "1 Day")),
  list(name = "compressed feeds read as one table",
       r = list(c(format_fixture("icews_na.tab.gz"), format_fixture("icews_two_members.zip")),
                weight_column = "intensity", panel = "pairs", period = "1 Day", skip_bad_rows = TRUE),
       cli = c("--events", format_fixture("icews_na.tab.gz"), "--events", format_fixture("icews_two_members.zip"),
               "--weight-column", "intensity", "--panel", "pairs", "--period", "1 Day", "--skip-bad-rows")),
  list(name = "GDELT 2.0, quad classes of every country pair, root events",
       r = list(gdelt2, weight_column = "goldstein", actors = "country", where = "IsRootEvent=1", by = "quad",
                panel = "pairs", fill = "events", period = "1 Week"),
       cli = c("--events", gdelt2, "--weight-column", "goldstein", "--actors", "country", "--where",
               "IsRootEvent=1", "--by", "quad", "--panel", "pairs", "--fill", "events", "--period", "1 Week")),
  list(name = "GDELT 1.0, classes from the QuadClass column, every source",
       r = list(gdelt1, weight_column = "goldstein", by_column = "QuadClass", panel = "sources", period = "1 Month"),
       cli = c("--events", gdelt1, "--weight-column", "goldstein", "--by-column", "QuadClass", "--panel", "sources",
               "--period", "1 Month")),
  list(name = "gulf, CAMEO roots of two dyads, counts",
       r = list(gulf, by = "root", statistic = "count", dyads = list(c("USA", "IRQ"), c("IRQ", "All")),
                period = "Quarterly"),
       cli = c("--events", gulf, "--by", "root", "--statistic", "count", "--dyad", "USA", "IRQ", "--dyad",
               "IRQ", "All", "--period", "Quarterly")),
  list(name = "Phoenix with Latin-1 bytes in an actor code, every source",
       r = list(format_fixture("phoenix_legacy_bytes.tsv"), weight_column = "goldstein", panel = "sources",
                period = "1 Day"),
       cli = c("--events", format_fixture("phoenix_legacy_bytes.tsv"), "--weight-column", "goldstein", "--panel",
               "sources", "--period", "1 Day"))
)

test_that("tally() equals the command line's long table, cell for cell", {
  for (case in cases) {
    cli <- cli_long(case$cli)
    expect_identical(cli$status, 0L, info = case$name)
    got <- suppressWarnings(do.call(tally, case$r))
    expect_same_table(got, cli$table, info = case$name)
    # The same lines as the command line's, but for where the table went.
    status <- attr(got, "status")
    expect_true("Table Handed Over as Columns." %in% status, info = case$name)
    status[status == "Table Handed Over as Columns."] <- "Table Written to Standard Output."
    expect_identical(status, cli$lines, info = case$name)
  }
})

test_that("the issue's example: gulf weekly, USA to IRQ", {
  x <- tally(gulf, scale = "weis-goldstein", dyads = list(c("USA", "IRQ")), period = "1 Week")
  expect_identical(names(x), c("period_start", "period_end", "source", "target", "value", "events"))
  expect_s3_class(x$period_start, "Date")
  expect_s3_class(x$period_end, "Date")
  expect_type(x$source, "character")
  expect_type(x$value, "double")
  expect_type(x$events, "integer")
  # The gulf file runs from 1979-04-15; its weeks start there, each seven days.
  expect_identical(x$period_start[1], as.Date("1979-04-15"))
  expect_identical(x$period_end[1], as.Date("1979-04-21"))
  expect_true(all(x$period_end - x$period_start == 6))
  expect_identical(sum(x$events), 2470L)  # inspect's count of USA--IRQ
})

test_that("a small file's counts, sums and means, worked out by hand", {
  events <- event_file(c("900801,A,B,1", "900801,A,B,2", "900803,A,B,1", "900803,B,A,2"))
  scale <- event_file(c("1,2.5", "2,-1"))
  counts <- tally(events, dyads = list(c("A", "B")), statistic = "count", period = "1 Day")
  expect_identical(counts$period_start, as.Date(c("1990-08-01", "1990-08-02", "1990-08-03")))
  expect_identical(counts$value, c(2, 0, 1))
  expect_identical(counts$events, c(2L, 0L, 1L))
  means <- tally(events, scale = scale, dyads = list(c("A", "B"), c("All", "A")), statistic = "mean",
                 period = "1 Day")
  expect_identical(means$value, c(0.75, NA, NA, NA, 2.5, -1))
  expect_identical(means$events, c(2L, 0L, 0L, 0L, 1L, 1L))
  range <- tally(events, scale = scale, dyads = list(c("All", "All")), period = "Range", min = 2, max = 3)
  expect_identical(names(range)[1], "days")
  expect_identical(range$days, c(2L, 2L, 3L))
  expect_identical(range$value, c(1.5, 1.5, 3))
})

test_that("dyads given as a data frame, a matrix, a list or a file give one table", {
  want <- tally(casia, dyads = list(c("UNO", "AFG"), c("AFG", "All")), statistic = "count",
                period = "Yearly")
  file <- event_file(c("UNO,AFG", "AFG,All"), ".txt")
  forms <- list(
    data.frame(target = c("AFG", "All"), source = c("UNO", "AFG")),  # by name, in any order
    data.frame(c("UNO", "AFG"), c("AFG", "All"), stringsAsFactors = TRUE),
    matrix(c("UNO", "AFG", "AFG", "All"), ncol = 2),
    list(c("UNO", "AFG"), list("AFG", "All")),
    file
  )
  # A file whose name begins with "-" is a file, not an option.
  dashed <- file.path(tempdir(), "--dyads.txt")
  file.copy(file, dashed)
  forms <- c(forms, "--dyads.txt")
  old <- setwd(tempdir())
  on.exit(setwd(old))
  for (dyads in forms) {
    got <- tally(casia, dyads = dyads, statistic = "count", period = "Yearly")
    expect_identical(got[names(got)], want[names(want)])
  }
})

test_that("lines that warn are warnings, and the table is returned all the same", {
  expect_warning(
    x <- tally(gulf, scale = "weis-goldstein", dyads = list(c("usa", "IRQ")), period = "Yearly"),
    "usa: No Such Actor; Did You Mean USA?", fixed = TRUE, class = "tallymill_warning")
  expect_true("Dyad usa--IRQ Matches No Event." %in% attr(x, "status"))
  expect_true(all(x$events == 0L))
  caught <- character()
  withCallingHandlers(
    tally(gulf, scale = "weis-goldstein", dyads = list(c("USA", "IRQ")), from = "1990-08-01",
          to = "1990-08-26", align = "calendar", period = "1 Week"),
    warning = function(w) {
      caught <<- c(caught, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_identical(caught, "First Period Cut Short by the Date Window: 7/30/1990 to 8/5/1990 Counts From 8/1/1990.")
})

test_that("a refused run is an error whose message is the refusal's status line", {
  missing_file <- file.path(tempdir(), "no-such-events.csv")
  malformed <- event_file(c("900801,A,B,1", "900832,A,B,1"))
  refusals <- list(
    list(r = list(missing_file, dyads = list(c("A", "B")), statistic = "count", period = "day"),
         cli = c("--events", missing_file, "--dyad", "A", "B", "--statistic", "count", "--period", "day")),
    list(r = list(malformed, dyads = list(c("A", "B")), statistic = "count", period = "day"),
         cli = c("--events", malformed, "--dyad", "A", "B", "--statistic", "count", "--period", "day")),
    list(r = list(gulf, scale = "weis-goldstein", dyads = list(c("USA", "IRQ")), from = "2005-01-01",
                  period = "day"),
         cli = c("--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--from",
                 "2005-01-01", "--period", "day")),
    list(r = list(gulf, dyads = list(c("USA", "IRQ")), statistic = "count", period = "Range", min = 0, max = 3),
         cli = c("--events", gulf, "--dyad", "USA", "IRQ", "--statistic", "count", "--period", "Range", "--min",
                 "0", "--max", "3"))
  )
  for (case in refusals) {
    cli <- cli_long(case$cli)
    expect_identical(cli$status, 1L)
    err <- tryCatch(do.call(tally, case$r), tallymill_refused = function(e) e)
    expect_s3_class(err, "tallymill_refused")
    expect_true(conditionMessage(err) %in% cli$lines, info = conditionMessage(err))
    expect_identical(err$status, cli$lines)
  }
  expect_error(tally(malformed, dyads = list(c("A", "B")), statistic = "count", period = "day"),
               "Record 2: Date 900832 Names No Calendar Day.", fixed = TRUE)
})

test_that("a wrong argument is an error that names it", {
  base <- list(gulf, scale = "weis-goldstein", dyads = list(c("USA", "IRQ")), period = "week")
  wrong <- list(
    list(list(statistic = "median"), "`statistic` must be one of"),
    list(list(events = 3), "`events` must be the path"),
    list(list(period = 7), "`period` must be one text"),
    list(list(days = 2.5), "`days` must be a whole number"),
    list(list(days = 7), "`days` is for `period` Custom only"),
    list(list(week_start = "sunday"), "`week_start` is for `align` calendar only"),
    list(list(panel = "pairs"), "`panel` and `dyads` exclude each other"),
    list(list(dyads = list(c("USA", "IRQ", "IRN"))), "`dyads` must be a data frame"),
    list(list(dyads = data.frame(source = "USA", target = NA)), "`dyads` holds NA"),
    list(list(one_a_day = NA), "`one_a_day` must be TRUE or FALSE"),
    list(list(from = "1990-02-30"), "`from` needs a date such as"),
    list(list(where = "IsRootEvent=1", format = "classic"), "classic"),
    list(list(header = TRUE), "`header` is for `format` columns only")
  )
  for (case in wrong) {
    args <- base
    args[names(case[[1]])] <- case[[1]]
    if ("events" %in% names(case[[1]])) args[[1]] <- NULL
    err <- tryCatch(do.call(tally, args), error = function(e) e)
    expect_s3_class(err, "tallymill_usage")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    expect_match(conditionMessage(err), "^tally\\(\\): ")
    expect_false(grepl("--", conditionMessage(err), fixed = TRUE), info = conditionMessage(err))
  }
  expect_error(tally(gulf, scale = "weis-goldstein", dyads = list(c("USA", "IRQ"))), "`period` is missing",
               class = "tallymill_usage")
})
