# Sums the scale values of each dyad's events per period in the compiled core and returns the
# long table as a data frame: one row per period and dyad (man/tally.Rd).
tally <- function(events, scale = NULL, weight_column = NULL, dyads = NULL, panel = NULL, period,
                  days = NULL, min = NULL, max = NULL, from = NULL, to = NULL, one_a_day = FALSE,
                  duplicate_key = NULL, statistic = "sum", sums = NULL, align = "start",
                  week_start = "monday", undirected = FALSE, by = NULL, by_column = NULL, fill = "all",
                  total_events = FALSE, where = character(), format = "auto", actors = "code",
                  columns = NULL, delimiter = NULL, header = NA, skip_bad_rows = FALSE,
                  in_memory = FALSE) {
  fun <- "tally"
  args <- input_arguments(fun, events, scale, format, actors, columns, delimiter, header, where,
                          skip_bad_rows, weight_column)

  panel <- choice_option(fun, "panel", panel, c("pairs", "sources", "targets"))
  if (!is.null(panel)) {
    if (!is.null(dyads)) usage_error(fun, "`panel` and `dyads` exclude each other")
    args <- c(args, "--panel", panel)
  } else if (is.null(dyads)) {
    usage_error(fun, "`dyads` is missing: give (source, target) pairs, a dyad list file, or `panel`")
  } else if (is_text(dyads)) {
    args <- c(args, "--dyads", file_path(dyads))
  } else {
    pairs <- dyad_pairs(fun, dyads)
    if (length(pairs$sources) == 0L) usage_error(fun, "`dyads` holds no dyad")
    args <- c(args, as.vector(rbind("--dyad", pairs$sources, pairs$targets)))
  }

  if (missing(period)) usage_error(fun, "`period` is missing")
  args <- c(args, "--period", text_option(fun, "period", period))
  for (name in c("days", "min", "max")) {
    value <- whole_option(fun, name, get(name))
    if (!is.null(value)) args <- c(args, paste0("--", name), value)
  }
  for (name in c("from", "to")) {
    value <- date_option(fun, name, get(name))
    if (!is.null(value)) args <- c(args, paste0("--", name), value)
  }
  if (flag_option(fun, "one_a_day", one_a_day)) args <- c(args, "--one-a-day")
  duplicate_key <- choice_option(fun, "duplicate_key", duplicate_key, c("written", "level"))
  if (!is.null(duplicate_key)) args <- c(args, "--duplicate-key", duplicate_key)
  statistic <- choice_option(fun, "statistic", statistic, c("sum", "count", "mean"))
  if (statistic != "sum") args <- c(args, "--statistic", statistic)
  sums <- choice_option(fun, "sums", sums, c("single", "exact"))
  if (!is.null(sums)) args <- c(args, "--sums", sums)
  align <- choice_option(fun, "align", align, c("start", "calendar"))
  if (align != "start") args <- c(args, "--align", align)
  week_start <- choice_option(fun, "week_start", week_start, c("monday", "sunday"))
  if (week_start != "monday" || align == "calendar") args <- c(args, "--week-start", week_start)
  if (flag_option(fun, "undirected", undirected)) args <- c(args, "--undirected")
  by <- text_option(fun, "by", by)
  if (!is.null(by)) args <- c(args, "--by", by)
  by_column <- column_option(fun, "by_column", by_column)
  if (!is.null(by_column)) args <- c(args, "--by-column", by_column)
  fill <- choice_option(fun, "fill", fill, c("all", "events"))
  if (fill != "all") args <- c(args, "--fill", fill)
  if (flag_option(fun, "total_events", total_events)) args <- c(args, "--total-events")
  if (flag_option(fun, "in_memory", in_memory)) args <- c(args, "--in-memory")

  outcome <- tally_run(args)
  finish(fun, outcome, outcome$table)
}

# The conditions of a run: a usage error, a refusal (its status lines the error's message), or
# the result with its status lines, those that warn issued as warnings.
finish <- function(fun, outcome, value) {
  if (!is.null(outcome$usage)) usage_error(fun, r_usage_text(outcome$usage))
  lines <- outcome$lines
  if (!outcome$ok) {
    stop(structure(class = c("tallymill_refused", "error", "condition"),
                   list(message = outcome$refusal, call = NULL, status = lines)))
  }
  for (line in lines[outcome$warning]) {
    warning(structure(class = c("tallymill_warning", "warning", "condition"),
                      list(message = line, call = NULL)))
  }
  attr(value, "status") <- lines
  value
}
