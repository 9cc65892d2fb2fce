\name{tally}
\alias{tally}
\title{Sum Political Events per Dyad and Period}
\description{
Reads event files, sums the scale values (or the weights, or counts) of the events of each
directed dyad in each period, and returns the long table as a data frame: one row per period and
dyad, the same rows and the same numbers as \command{tallymill-cli --layout long} writes for the
same inputs, computed in the same compiled core, in this R process.
}
\usage{
tally(events, scale = NULL, weight_column = NULL, dyads = NULL, panel = NULL, period,
      days = NULL, min = NULL, max = NULL, from = NULL, to = NULL, one_a_day = FALSE,
      duplicate_key = NULL, statistic = "sum", sums = NULL, align = "start",
      week_start = "monday", undirected = FALSE, by = NULL, by_column = NULL, fill = "all",
      total_events = FALSE, where = character(), format = "auto", actors = "code",
      columns = NULL, delimiter = NULL, header = NA, skip_bad_rows = FALSE,
      in_memory = FALSE)
}
\arguments{
  \item{events}{the path of an event file, or a character vector of paths read in this order as
    one table: classic WEIS and CAMEO files, a coder's tab-separated output, GDELT 1.0 and 2.0,
    ICEWS, POLECAT, Phoenix or a file of named columns; zip and gzip files too.
    \code{"-"} reads standard input.}
  \item{scale}{the path of a scale file (event code, weight), or the name of a built-in table:
    \code{"weis-goldstein"}, \code{"cameo-goldstein-keds"}, \code{"cameo-goldstein-icews"}.
    Not needed with \code{weight_column} or \code{statistic = "count"}.}
  \item{weight_column}{the column of the events that holds each event's weight:
    \code{"goldstein"} (GDELT, Phoenix), \code{"intensity"} (ICEWS, POLECAT), a header name or
    a column number.}
  \item{dyads}{the directed dyads: a data frame or matrix with columns \code{source} and
    \code{target} (or its first two columns), a list of \code{c(source, target)} pairs, or the
    path of a dyad list file. Either side may be \code{"All"}.}
  \item{panel}{instead of \code{dyads}, every dyad the counted events give: \code{"pairs"},
    \code{"sources"} (\code{X--All} for every source) or \code{"targets"}.}
  \item{period}{the period: \code{"1 Day"}, \code{"2 Days"}, \code{"1 Week"}, \code{"2 Weeks"},
    \code{"1 Month"}, \code{"Quarterly"}, \code{"Semi-annually"}, \code{"Yearly"},
    \code{"Custom"} or \code{"Range"}, or a word such as \code{"week"} or \code{"month"}.}
  \item{days}{for \code{period = "Custom"}: the length in days.}
  \item{min, max}{for \code{period = "Range"}: the shortest and the longest length in days; the
    rows of every length are returned, with a first column \code{days}.}
  \item{from, to}{the date window: a \code{Date} or a text in a date form of the event files
    (\code{"1990-08-02"}, \code{"19900802"}).}
  \item{one_a_day}{of the events with the same date, source, target and code, count only the
    first.}
  \item{duplicate_key}{with \code{one_a_day} and \code{actors = "country"}: \code{"written"}
    (the default) or \code{"level"}.}
  \item{statistic}{\code{"sum"}, \code{"count"} or \code{"mean"}.}
  \item{sums}{\code{"single"} (single-precision additions in file order) or \code{"exact"}
    (exact decimal sums); unless given the long table sums exactly.}
  \item{align}{\code{"start"} (periods start on the first date) or \code{"calendar"}.}
  \item{week_start}{with \code{align = "calendar"}: \code{"monday"} or \code{"sunday"}.}
  \item{undirected}{a dyad A B also counts the events of B to A.}
  \item{by}{splits each dyad's value by event class: \code{"root"} (the code's first two
    characters), \code{"quad"} (GDELT's four classes), \code{"penta"}, \code{"code"} (every code
    its own class), or the name or path of a class table of \code{CODE,CLASS} records (the
    command line's \code{--by}); the data frame then has a column \code{class}.}
  \item{by_column}{takes each event's class from a column of the feed instead (a name such as
    \code{"QuadClass"} or a column number; the command line's \code{--by-column}); not with
    \code{by}.}
  \item{fill}{\code{"all"} (every period for every dyad) or \code{"events"} (only rows with a
    counted event).}
  \item{total_events}{adds a column \code{total_events}: each period's counted events over all
    dyads.}
  \item{where}{row filters, each \code{"NAME OP VALUE"} (all must hold), for example
    \code{c("IsRootEvent=1", "NumSources>=2")}; not for classic files.}
  \item{format}{\code{"auto"} (from each file's first line), \code{"classic"},
    \code{"gdelt1"}, \code{"gdelt2"}, \code{"icews"}, \code{"polecat"}, \code{"phoenix"} or
    \code{"columns"}.}
  \item{actors}{\code{"code"} or \code{"country"}: dyads of actor codes or of their
    countries.}
  \item{columns}{for \code{format = "columns"}: the date, source, target and code columns and
    optionally the weight column, as names or numbers.}
  \item{delimiter}{for \code{format = "columns"}: \code{"tab"}, \code{"comma"},
    \code{"semicolon"} or \code{"bar"}.}
  \item{header}{for \code{format = "columns"}: \code{TRUE} or \code{FALSE} when the first line
    does or does not name the columns; \code{NA} decides from the first line.}
  \item{skip_bad_rows}{skip rows that do not fit their format, and count them, instead of
    refusing the file.}
  \item{in_memory}{load the events into a table first, as the window does (the same result).}
}
\value{
A data frame with the columns \code{days} (a Range only), \code{period_start} and
\code{period_end} (\code{Date}), \code{source} and \code{target} (character), \code{class}
(character, with \code{by} only), \code{value}
(numeric: the sum, the count or the mean; \code{NA} for a mean without events), \code{events}
(integer) and, with \code{total_events}, \code{total_events} (integer). Its attribute
\code{"status"} holds the run's status lines, as the command line writes them to standard
error.
}
\section{Conditions}{
A line that warns (an actor no event names, a dyad that matches no event, a date window that cuts
a period short) is also issued as a warning of class \code{tallymill_warning}. A refused run (an
input missing or malformed, a date window without events) is an error of class
\code{tallymill_refused} whose message is the refusing status line; its \code{status} holds every
line. A wrong argument is an error of class \code{tallymill_usage} that names it. An interrupt
(Ctrl-C) stops the run within a second or so.
}
\seealso{\code{\link{inspect}}}
\examples{
events <- tempfile(fileext = ".csv")
writeLines(c("900802,IRQ,KUW,223", "900803,USA,IRQ,173", "900806,USA,IRQ,042",
             "900815,IRQ,USA,111"), events)
weekly <- tally(events, scale = "weis-goldstein",
                dyads = data.frame(source = c("USA", "IRQ"), target = c("IRQ", "USA")),
                period = "1 Week")
weekly
attr(weekly, "status")
tally(events, dyads = list(c("All", "All")), statistic = "count", period = "month")
unlink(events)
}
