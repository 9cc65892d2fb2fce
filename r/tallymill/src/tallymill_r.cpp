// The R package's entry points into the core.
#include <Rcpp.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int run(std::vector<std::string> args, std::string& out, std::string& err) {
  args.insert(args.begin(), "tallymill-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream o, e;
  const int status = tallymill::cli::runCli(static_cast<int>(argv.size()), argv.data(), o, e);
  out = o.str();
  err = e.str();
  return status;
}

}  // namespace

// [[Rcpp::export]]
SEXP tallymill_tally(SEXP argsSexp, SEXP sourcesSexp, SEXP targetsSexp) {
  std::vector<std::string> args = Rcpp::as<std::vector<std::string>>(argsSexp);
  const auto sources = Rcpp::as<std::vector<std::string>>(sourcesSexp);
  const auto targets = Rcpp::as<std::vector<std::string>>(targetsSexp);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    args.insert(args.end(), {"--dyad", sources[i], targets[i]});
  }
  args.insert(args.end(), {"--layout", "long", "--out", "-"});
  std::string out, err;
  const int status = run(args, out, err);
  return Rcpp::List::create(Rcpp::Named("status") = status, Rcpp::Named("out") = out,
                            Rcpp::Named("err") = linesOf(err));
}

extern "C" {
static const R_CallMethodDef kCallMethods[] = {{"tallymill_tally", reinterpret_cast<DL_FUNC>(&tallymill_tally), 3},
                                               {nullptr, nullptr, 0}};
void R_init_tallymill(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
}
