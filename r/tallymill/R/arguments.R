# The R arguments of tally() and inspect() turned into the command line's options, each checked
# first so that a wrong one is an error naming the R argument.

usage_error <- function(fun, message) {
  stop(structure(class = c("tallymill_usage", "error", "condition"),
                 list(message = paste0(fun, "(): ", message), call = NULL)))
}

# The command line's option for an R argument, for errors of the core that name an option.
option_arguments <- c(
  "--events" = "events", "--scale" = "scale", "--weight-column" = "weight_column",
  "--dyads" = "dyads", "--dyad" = "dyads", "--panel" = "panel", "--period" = "period",
  "--days" = "days", "--min" = "min", "--max" = "max", "--from" = "from", "--to" = "to",
  "--one-a-day" = "one_a_day", "--duplicate-key" = "duplicate_key", "--statistic" = "statistic",
  "--sums" = "sums", "--align" = "align", "--week-start" = "week_start",
  "--undirected" = "undirected", "--by" = "by", "--by-column" = "by_column", "--fill" = "fill",
  "--total-events" = "total_events", "--where" = "where", "--format" = "format",
  "--actors" = "actors", "--columns" = "columns", "--delimiter" = "delimiter",
  "--header" = "header", "--no-header" = "header", "--skip-bad-rows" = "skip_bad_rows",
  "--in-memory" = "in_memory", "--top" = "top", "--actors-list" = "actors_list"
)

# A usage error of the core, its options named as the R arguments they come from.
r_usage_text <- function(text) {
  words <- regmatches(text, gregexpr("--[a-z][a-z-]*", text))[[1]]
  for (word in unique(words[order(-nchar(words))])) {
    name <- option_arguments[word]
    if (is.na(name)) next
    text <- gsub(paste0(word, "(?![a-z.-])"), paste0("`", name, "`"), text, perl = TRUE)
  }
  # "--header and --no-header" are one argument here.
  text <- gsub("(`[a-z_]+`) and \\1 are", "\\1 is", text)
  gsub("(`[a-z_]+`) and \\1", "\\1", text)
}

is_text <- function(x) is.character(x) && length(x) == 1L && !is.na(x)

# A single text, or NULL when `x` is NULL; anything else is a usage error.
text_option <- function(fun, name, x, empty_ok = FALSE) {
  if (is.null(x)) return(NULL)
  if (is.factor(x)) x <- as.character(x)
  if (!is_text(x) || (!empty_ok && !nzchar(x))) {
    usage_error(fun, sprintf("`%s` must be one text, not %s", name, describe(x)))
  }
  x
}

# One of `choices`, exactly.
choice_option <- function(fun, name, x, choices) {
  if (is.null(x)) return(NULL)
  if (!is_text(x) || !(x %in% choices)) {
    usage_error(fun, sprintf("`%s` must be one of %s, not %s", name,
                             paste0("\"", choices, "\"", collapse = ", "), describe(x)))
  }
  x
}

flag_option <- function(fun, name, x) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    usage_error(fun, sprintf("`%s` must be TRUE or FALSE, not %s", name, describe(x)))
  }
  x
}

# A whole number, as the command line reads it (digits, no exponent). Without `least` any whole
# number goes to the core, which refuses a length below one day with its status line.
whole_option <- function(fun, name, x, least = NULL) {
  if (is.null(x)) return(NULL)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x != trunc(x) ||
      abs(x) > 2^53 || (!is.null(least) && x < least)) {
    usage_error(fun, sprintf("`%s` must be a whole number%s, not %s", name,
                             if (is.null(least)) "" else sprintf(", %d or more", least), describe(x)))
  }
  format(x, scientific = FALSE, trim = TRUE)
}

# A date of the window: a Date, or a text in any date form of the event files.
date_option <- function(fun, name, x) {
  if (is.null(x)) return(NULL)
  if (inherits(x, "Date") || inherits(x, "POSIXt")) {
    x <- as.Date(x)
    if (length(x) != 1L || is.na(x)) {
      usage_error(fun, sprintf("`%s` must be one date, not %s", name, describe(x)))
    }
    return(format(x, "%Y-%m-%d"))
  }
  text_option(fun, name, x)
}

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1L) return(sprintf("a %s of length %d", class(x)[1], length(x)))
  if (is.character(x)) return(paste0("\"", x, "\""))
  paste(format(x), collapse = " ")
}

# Event file paths: one or more texts; "-" reads standard input.
paths_option <- function(fun, name, x) {
  if (is.factor(x)) x <- as.character(x)
  if (!is.character(x) || length(x) == 0L || anyNA(x) || any(!nzchar(x))) {
    usage_error(fun, sprintf("`%s` must be the path of an event file or a vector of them, not %s",
                             name, describe(x)))
  }
  vapply(x, function(p) if (p == "-") p else file_path(p), "", USE.NAMES = FALSE)
}

# A path as the core takes it: "~" expanded, and a relative path that begins with "-" written
# "./-...", so that it is never read as an option.
file_path <- function(x) {
  x <- path.expand(x)
  if (startsWith(x, "-")) x <- file.path(".", x)
  x
}

# The built-in scale tables installed with the package, by name ("weis-goldstein"), when no file
# of that name is there; any other text is the path of a scale file.
scale_path <- function(fun, x) {
  x <- text_option(fun, "scale", x)
  if (is.null(x)) return(NULL)
  x <- file_path(x)
  if (!grepl("/", x, fixed = TRUE) && !file.exists(x) && grepl("^[A-Za-z0-9_-][A-Za-z0-9._-]*$", x)) {
    name <- if (grepl("\\.csv$", x)) x else paste0(x, ".csv")
    builtin <- system.file("scales", name, package = "tallymill")
    if (nzchar(builtin)) return(builtin)
  }
  x
}

# A column of the feed (the weight column, the class column): a name or a column number.
column_option <- function(fun, name, x) {
  if (is.null(x)) return(NULL)
  if (is.numeric(x)) return(whole_option(fun, name, x, least = 1))
  text_option(fun, name, x)
}
weight_option <- function(fun, x) column_option(fun, "weight_column", x)

# The columns of a file of named columns: a vector of names or numbers, or one text of them
# separated by commas.
columns_option <- function(fun, x) {
  if (is.null(x)) return(NULL)
  if (is.factor(x)) x <- as.character(x)
  if (is.numeric(x)) {
    x <- vapply(x, function(n) whole_option(fun, "columns", n, least = 1), "")
  }
  if (!is.character(x) || length(x) == 0L || anyNA(x) || any(!nzchar(x))) {
    usage_error(fun, sprintf("`columns` must be the names or numbers of the columns, not %s",
                             describe(x)))
  }
  paste(x, collapse = ",")
}

where_option <- function(fun, x) {
  if (is.null(x) || length(x) == 0L) return(character())
  if (!is.character(x) || anyNA(x)) {
    usage_error(fun, sprintf("`where` must be a vector of filters such as \"NumSources>=2\", not %s",
                             describe(x)))
  }
  x
}

# The inputs and the options of reading them, shared by tally() and inspect(): the event files,
# how they are read, and the scale.
input_arguments <- function(fun, events, scale, format, actors, columns, delimiter, header, where,
                            skip_bad_rows, weight_column) {
  args <- character()
  for (path in paths_option(fun, "events", events)) args <- c(args, "--events", path)
  format <- choice_option(fun, "format", format,
                          c("auto", "classic", "gdelt1", "gdelt2", "icews", "polecat", "phoenix",
                            "columns"))
  if (!is.null(format) && format != "auto") args <- c(args, "--format", format)
  actors <- choice_option(fun, "actors", actors, c("code", "country"))
  if (!is.null(actors) && actors != "code") args <- c(args, "--actors", actors)
  columns <- columns_option(fun, columns)
  if (!is.null(columns)) args <- c(args, "--columns", columns)
  delimiter <- choice_option(fun, "delimiter", delimiter, c("tab", "comma", "semicolon", "bar"))
  if (!is.null(delimiter)) args <- c(args, "--delimiter", delimiter)
  if (!is.logical(header) || length(header) != 1L) {
    usage_error(fun, sprintf("`header` must be NA, TRUE or FALSE, not %s", describe(header)))
  }
  if (!is.na(header)) args <- c(args, if (header) "--header" else "--no-header")
  for (w in where_option(fun, where)) args <- c(args, "--where", w)
  if (flag_option(fun, "skip_bad_rows", skip_bad_rows)) args <- c(args, "--skip-bad-rows")
  weight <- weight_option(fun, weight_column)
  if (!is.null(weight)) args <- c(args, "--weight-column", weight)
  scale <- scale_path(fun, scale)
  if (!is.null(scale)) args <- c(args, "--scale", scale)
  args
}

# Dyads as (source, target) pairs: a data frame or matrix (its columns `source` and `target`, or
# its first two), or a list of pairs; a single text is the path of a dyad list file.
dyad_pairs <- function(fun, dyads) {
  bad <- function() {
    usage_error(fun, paste("`dyads` must be a data frame or matrix of source and target columns,",
                           "a list of (source, target) pairs, or the path of a dyad list file"))
  }
  if (is.data.frame(dyads) || is.matrix(dyads)) {
    if (ncol(dyads) < 2L) bad()
    names <- colnames(dyads)
    pick <- if (!is.null(names) && all(c("source", "target") %in% names)) c("source", "target") else 1:2
    sources <- dyads[, pick[1]]
    targets <- dyads[, pick[2]]
  } else if (is.list(dyads)) {
    if (!all(vapply(dyads, function(p) length(p) == 2L && (is.character(p) || is.factor(p) || is.list(p)), NA))) {
      bad()
    }
    sources <- vapply(dyads, function(p) as.character(p[[1]]), "")
    targets <- vapply(dyads, function(p) as.character(p[[2]]), "")
  } else {
    bad()
  }
  sources <- as.character(sources)
  targets <- as.character(targets)
  if (anyNA(sources) || anyNA(targets)) {
    usage_error(fun, "`dyads` holds NA: every dyad needs a source and a target (either may be \"All\")")
  }
  list(sources = sources, targets = targets)
}
