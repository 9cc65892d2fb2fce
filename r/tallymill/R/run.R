# The calls into the compiled core (src/tallymill_r.cpp): each returns list(ok, usage, lines,
# warning, refusal, and the table or the summary).
tally_run <- function(args) {
  folders <- system.file("scales", package = "tallymill")
  .Call(tallymill_tally, args, if (nzchar(folders)) folders else character())
}

inspect_run <- function(args) {
  outcome <- .Call(tallymill_inspect, args)
  if (isTRUE(outcome$ok)) {
    # Objects as named lists and arrays as lists; every number a double, as counts beyond an
    # integer's range must be.
    json <- jsonlite::fromJSON(outcome$summary, simplifyVector = FALSE)
    outcome$summary <- summary_list(rapply(json, as.numeric, classes = "integer", how = "replace"))
  }
  outcome
}

# inspect's summary, as read from its JSON: snake_case names, lists of entries as data frames,
# dates as Dates.
summary_list <- function(s) {
  snake <- function(x) tolower(gsub("([a-z])([A-Z])", "\\1_\\2", x))
  day <- function(x) if (is.null(x)) as.Date(NA) else as.Date(x)
  frame <- function(entries, columns) {
    out <- lapply(columns, function(column) {
      values <- lapply(entries, function(e) e[[column]])
      if (column %in% c("first", "last")) return(as.Date(vapply(values, function(v) if (is.null(v)) NA_character_ else v, "")))
      unlist(values, use.names = FALSE) %||% vector(if (column %in% c("name", "code", "source", "target", "format")) "character" else "numeric")
    })
    names(out) <- snake(columns)
    as.data.frame(out, stringsAsFactors = FALSE)
  }
  out <- list(
    files = frame(s$files, c("name", "format", "rows", "skipped", "filtered", "outsideWindow", "first", "last",
                             "withoutSourceOrTarget")),
    rows = s$rows, counted = s$counted, first = day(s$first), last = day(s$last),
    without_source = s$withoutSource, without_target = s$withoutTarget, actors = s$actors,
    codes = s$codes, pairs = s$pairs,
    top_sources = frame(s$topSources, c("name", "count")),
    top_targets = frame(s$topTargets, c("name", "count")),
    top_pairs = frame(s$topPairs, c("source", "target", "count")),
    top_codes = frame(s$topCodes, c("code", "count"))
  )
  if (!is.null(s$unscaledCodes)) out$unscaled_codes <- frame(s$unscaledCodes, c("code", "count"))
  out
}

`%||%` <- function(x, y) if (is.null(x)) y else x
