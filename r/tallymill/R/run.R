# The calls into the compiled core.
tally_run <- function(args, sources, targets) {
  got <- .Call(tallymill_tally, args, sources, targets)
  usage <- NULL
  if (got$status == 2L) usage <- sub("^tallymill-cli: ", "", got$err[1])
  table <- NULL
  if (got$status == 0L) {
    table <- utils::read.csv(text = got$out, stringsAsFactors = FALSE, na.strings = "")
  }
  list(ok = got$status == 0L, usage = usage, lines = got$err, warning = rep(FALSE, length(got$err)),
       refusing = rep(TRUE, length(got$err)), table = table)
}
inspect_run <- function(args) stop("not yet")
