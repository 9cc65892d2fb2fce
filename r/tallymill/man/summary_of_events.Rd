\name{inspect}
\alias{inspect}
\title{What Event Files Hold}
\description{
Reads event files as \code{\link{tally}} reads them and sums up what they hold: per file the
format, the rows read, skipped, left out by the row filters and outside the date window, the dates
and the events without a source or target; over all files the distinct actors, codes and pairs
and the most frequent of each. The same summary as \command{tallymill-cli inspect}.
}
\usage{
inspect(events, scale = NULL, weight_column = NULL, from = NULL, to = NULL, top = 20,
        where = character(), format = "auto", actors = "code",
        columns = NULL, delimiter = NULL, header = NA, skip_bad_rows = FALSE)
}
\arguments{
  \item{events}{the path of an event file, or a character vector of paths.}
  \item{scale}{a scale file or built-in table: the codes without a scale value are listed.}
  \item{weight_column, where, format, actors, columns, delimiter, header, skip_bad_rows}{how
    the files are read, as for \code{\link{tally}}.}
  \item{from, to}{the date window, as for \code{\link{tally}}.}
  \item{top}{the number of most frequent sources, targets, pairs and codes listed.}
}
\value{
A list: \code{files}, a data frame with a row per file (\code{name}, \code{format}, \code{rows},
\code{skipped}, \code{filtered}, \code{outside_window}, \code{first}, \code{last},
\code{without_source_or_target}); \code{rows}, \code{counted}, \code{first}, \code{last},
\code{without_source}, \code{without_target}, \code{actors}, \code{codes} and \code{pairs};
\code{top_sources}, \code{top_targets} and \code{top_codes}, data frames of \code{name} (or
\code{code}) and \code{count}, most frequent first; \code{top_pairs} (\code{source},
\code{target}, \code{count}); with a scale \code{unscaled_codes} (\code{code}, \code{count}).
Counts are numbers; dates are \code{Date}s.
}
\section{Conditions}{
A file that is refused is an error of class \code{tallymill_refused} whose message is the
status line; a wrong argument an error of class \code{tallymill_usage} that names it.
}
\seealso{\code{\link{tally}}}
\examples{
events <- tempfile(fileext = ".csv")
writeLines(c("900802,IRQ,KUW,223", "900803,USA,IRQ,173", "900806,USA,IRQ,042"), events)
summary <- inspect(events, scale = "weis-goldstein", top = 3)
summary$files
summary$top_pairs
unlink(events)
}
