# What event files hold, read as tally() reads them (man/summary_of_events.Rd).
inspect <- function(events, scale = NULL, weight_column = NULL, from = NULL, to = NULL, top = 20,
                    where = character(), format = "auto", actors = "code",
                    columns = NULL, delimiter = NULL, header = NA, skip_bad_rows = FALSE) {
  fun <- "inspect"
  args <- input_arguments(fun, events, scale, format, actors, columns, delimiter, header, where,
                          skip_bad_rows, weight_column)
  for (name in c("from", "to")) {
    value <- date_option(fun, name, get(name))
    if (!is.null(value)) args <- c(args, paste0("--", name), value)
  }
  args <- c(args, "--top", whole_option(fun, "top", top, least = 0))
  outcome <- inspect_run(args)
  finish(fun, outcome, outcome$summary)
}
