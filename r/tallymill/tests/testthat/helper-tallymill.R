# What the tests compare with: tallymill-cli's long table of the same request, read as a user
# reads it (read.csv), and the real samples of the repository.

real_data <- function(...) {
  folder <- Sys.getenv("TALLYMILL_REAL_DATA")
  if (!nzchar(folder)) {
    folder <- normalizePath(file.path(testthat::test_path(), "..", "..", "..", "..", "tests", "data",
                                      "real"), mustWork = FALSE)
  }
  file.path(folder, ...)
}

format_fixture <- function(name) {
  folder <- Sys.getenv("TALLYMILL_FORMAT_FIXTURES")
  if (!nzchar(folder)) folder <- file.path(dirname(real_data()), "formats")
  file.path(folder, name)
}

cli_program <- function() {
  cli <- Sys.getenv("TALLYMILL_CLI")
  if (!nzchar(cli)) cli <- Sys.which("tallymill-cli")
  if (!nzchar(cli)) testthat::skip("tallymill-cli is not built (TALLYMILL_CLI)")
  cli
}

# tallymill-cli's run of `args` with the long table written to standard output: the table as
# read.csv reads it (dates made Dates), the status lines and the exit status.
cli_long <- function(args) {
  # A built-in scale by the path the package installed it to, so that the lines name one file.
  at <- which(head(args, -1) == "--scale") + 1L
  for (i in at) {
    installed <- system.file("scales", paste0(args[i], ".csv"), package = "tallymill")
    if (nzchar(installed)) args[i] <- installed
  }
  err <- tempfile()
  on.exit(unlink(err))
  out <- suppressWarnings(system2(cli_program(), c(shQuote(args), "--layout", "long", "--out", "-"),
                                  stdout = TRUE, stderr = err))
  status <- attr(out, "status")
  if (is.null(status)) status <- 0L
  lines <- readLines(err)
  table <- NULL
  if (status == 0L) {
    # Through a file, as a user reads it: a text connection would rewrite bytes that are not UTF-8.
    file <- tempfile(fileext = ".csv")
    on.exit(unlink(file), add = TRUE)
    writeLines(out, file, useBytes = TRUE)
    table <- utils::read.csv(file, stringsAsFactors = FALSE,
                             colClasses = c(source = "character", target = "character", class = "character"))
    for (column in c("period_start", "period_end")) table[[column]] <- as.Date(table[[column]])
  }
  list(table = table, lines = lines, status = status)
}

# The data frame of tally() equals the CLI's table cell for cell: the same columns in the same
# order, the same rows, every value the double the file's text reads as.
expect_same_table <- function(got, cli, info = NULL) {
  testthat::expect_s3_class(got, "data.frame")
  testthat::expect_identical(names(got), names(cli), info = info)
  testthat::expect_identical(nrow(got), nrow(cli), info = info)
  for (column in names(cli)) {
    want <- cli[[column]]
    have <- got[[column]]
    if (column %in% c("days", "events", "total_events")) {
      want <- as.numeric(want)
      have <- as.numeric(have)
    }
    if (column == "value") want <- as.numeric(want)
    if (is.character(want)) {
      # Byte for byte: an actor code that is not UTF-8 keeps its bytes, however R would print it.
      want <- lapply(want, charToRaw)
      have <- lapply(have, charToRaw)
    }
    testthat::expect_identical(have, want, info = paste(info, column))
  }
}

# A small classic event file in the session's temporary folder.
event_file <- function(lines, ext = ".csv") {
  path <- tempfile(fileext = ext)
  writeLines(lines, path)
  path
}
