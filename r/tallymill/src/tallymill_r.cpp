// The R package's entry points into the core (src/embed): a run of tallymill-cli's arguments in
// this process, its long table handed over as columns and made a data frame here, without text
// in between; and inspect's summary as R lists.
//
// A run goes on a thread of its own while R's thread waits for it and looks for an interrupt
// every 50 ms: Ctrl-C sets the run's stop flag, the run ends within its own checks, and the
// interrupt then reaches R as usual. Nothing of R is touched off R's thread.
#include <Rcpp.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "embed/embed.h"

namespace {

using tallymill::LongColumns;

//! Whether `text` is well-formed UTF-8 (actor names from the feeds are; old files may hold
//! Latin-1 bytes, which are kept as they are, in the native encoding).
bool isUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    if (len == 3 && ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] > 0x9F))) return false;
    if (len == 4 && ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] > 0x8F))) return false;
    i += len;
  }
  return true;
}

SEXP textOf(std::string_view text) {
  return Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), isUtf8(text) ? CE_UTF8 : CE_NATIVE);
}

Rcpp::CharacterVector textsOf(const std::vector<std::string>& texts) {
  Rcpp::CharacterVector out(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) SET_STRING_ELT(out, static_cast<R_xlen_t>(i), textOf(texts[i]));
  return out;
}

//! Whole numbers as an integer vector where every one fits, else as doubles (exact to 2^53).
Rcpp::RObject wholeNumbers(const std::vector<std::int64_t>& values) {
  bool fits = true;
  for (const std::int64_t v : values) fits = fits && v >= -INT_MAX && v <= INT_MAX;
  if (fits) {
    Rcpp::IntegerVector out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[static_cast<R_xlen_t>(i)] = static_cast<int>(values[i]);
    return out;
  }
  Rcpp::NumericVector out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[static_cast<R_xlen_t>(i)] = static_cast<double>(values[i]);
  return out;
}

Rcpp::NumericVector datesOf(const std::vector<std::int32_t>& serials) {
  Rcpp::NumericVector out(serials.size());
  for (std::size_t i = 0; i < serials.size(); ++i) {
    out[static_cast<R_xlen_t>(i)] = static_cast<double>(tallymill::embed::unixDay(serials[i]));
  }
  out.attr("class") = "Date";
  return out;
}

//! The long table as a data frame, its columns as the long file's.
Rcpp::List dataFrameOf(const LongColumns& t) {
  const std::size_t rows = t.rows();
  std::vector<std::string> names;
  Rcpp::List columns;
  if (t.range) {
    names.emplace_back("days");
    columns.push_back(wholeNumbers(t.days));
  }
  names.emplace_back("period_start");
  columns.push_back(datesOf(t.periodStart));
  names.emplace_back("period_end");
  columns.push_back(datesOf(t.periodEnd));
  // One CHARSXP per dyad, shared by its rows.
  const Rcpp::CharacterVector sourceTexts = textsOf(t.sources), targetTexts = textsOf(t.targets);
  Rcpp::CharacterVector source(rows), target(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const auto d = static_cast<R_xlen_t>(t.dyad[i]);
    SET_STRING_ELT(source, static_cast<R_xlen_t>(i), STRING_ELT(sourceTexts, d));
    SET_STRING_ELT(target, static_cast<R_xlen_t>(i), STRING_ELT(targetTexts, d));
  }
  names.emplace_back("source");
  columns.push_back(source);
  names.emplace_back("target");
  columns.push_back(target);
  if (!t.classes.empty()) {
    const Rcpp::CharacterVector classTexts = textsOf(t.classes);
    Rcpp::CharacterVector klass(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      SET_STRING_ELT(klass, static_cast<R_xlen_t>(i), STRING_ELT(classTexts, static_cast<R_xlen_t>(t.dyad[i])));
    }
    names.emplace_back("class");
    columns.push_back(klass);
  }
  Rcpp::NumericVector value(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    value[static_cast<R_xlen_t>(i)] = std::isnan(t.value[i]) ? NA_REAL : t.value[i];
  }
  names.emplace_back("value");
  columns.push_back(value);
  names.emplace_back("events");
  columns.push_back(wholeNumbers(t.events));
  if (t.withTotals) {
    names.emplace_back("total_events");
    columns.push_back(wholeNumbers(t.totalEvents));
  }
  columns.attr("names") = Rcpp::wrap(names);
  columns.attr("class") = "data.frame";
  columns.attr("row.names") = Rcpp::IntegerVector::create(NA_INTEGER, -static_cast<int>(rows));
  return columns;
}

//! Whether R has an interrupt waiting, without leaving this frame.
void checkInterruptHere(void*) { R_CheckUserInterrupt(); }
bool interruptPending() { return R_ToplevelExec(checkInterruptHere, nullptr) == FALSE; }

//! Runs `work` on a thread of its own, looking for an interrupt on R's thread meanwhile; on one,
//! `stop` is set and the work waited for. Whether an interrupt came.
template <typename Work>
bool runInterruptibly(Work&& work, std::atomic<bool>& stop) {
  auto done = std::async(std::launch::async, std::forward<Work>(work));
  bool interrupted = false;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (!interrupted && interruptPending()) {
      interrupted = true;
      stop.store(true);
    }
  }
  done.get();
  return interrupted;
}

//! The text after "tallymill-cli inspect: " up to the hint, of a usage error.
std::string usageText(const std::string& errors) {
  std::string text = errors.substr(0, errors.find('\n'));
  for (const std::string_view prefix : {"tallymill-cli inspect: ", "tallymill-cli: "}) {
    if (text.rfind(prefix, 0) == 0) return text.substr(prefix.size());
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

// A run: list(ok, usage, lines, warning, refusal, table). `foldersSexp` names the folders of
// the package's own built-in tables (scales and class tables), looked in after the program's.
extern "C" SEXP tallymill_tally(SEXP argsSexp, SEXP foldersSexp) {
  BEGIN_RCPP
  const auto args = Rcpp::as<std::vector<std::string>>(argsSexp);
  const auto folders = Rcpp::as<std::vector<std::string>>(foldersSexp);
  std::atomic<bool> stop{false};
  tallymill::embed::TallyRun run;
  const bool interrupted = runInterruptibly([&] { run = tallymill::embed::tally(args, &stop, folders); }, stop);
  if (interrupted) throw Rcpp::internal::InterruptedException();
  Rcpp::LogicalVector warning(run.warns.size());
  for (std::size_t i = 0; i < run.warns.size(); ++i) warning[static_cast<R_xlen_t>(i)] = run.warns[i] != 0;
  const Rcpp::RObject usage = run.usageError ? Rcpp::wrap(*run.usageError) : R_NilValue;
  const Rcpp::RObject lines = textsOf(run.lines);
  const Rcpp::RObject refusal = run.refusal ? Rcpp::wrap(*run.refusal) : R_NilValue;
  const Rcpp::RObject table = run.ok ? static_cast<SEXP>(dataFrameOf(run.table)) : R_NilValue;
  return Rcpp::List::create(Rcpp::Named("ok") = run.ok, Rcpp::Named("usage") = usage, Rcpp::Named("lines") = lines,
                            Rcpp::Named("warning") = warning, Rcpp::Named("refusal") = refusal,
                            Rcpp::Named("table") = table);
  END_RCPP
}

// An inspect: list(ok, usage, lines, warning, refusal, summary), the summary as its JSON text.
extern "C" SEXP tallymill_inspect(SEXP argsSexp) {
  BEGIN_RCPP
  auto args = Rcpp::as<std::vector<std::string>>(argsSexp);
  args.emplace_back("--json");
  std::atomic<bool> stop{false};
  tallymill::embed::InspectRun run;
  if (runInterruptibly([&] { run = tallymill::embed::inspect(args, &stop); }, stop)) {
    throw Rcpp::internal::InterruptedException();
  }
  const std::vector<std::string> lines = run.status == 1 ? linesOf(run.errors) : std::vector<std::string>{};
  std::string refusal;
  for (const std::string& line : lines) refusal += (refusal.empty() ? "" : "\n") + line;
  const Rcpp::RObject usage = run.status == 2 ? Rcpp::wrap(usageText(run.errors)) : R_NilValue;
  const Rcpp::RObject lineTexts = textsOf(lines);
  const Rcpp::LogicalVector warning(lines.size());
  const Rcpp::RObject refused = run.status == 1 ? Rcpp::wrap(refusal) : R_NilValue;
  const Rcpp::RObject summary = run.status == 0 ? Rcpp::wrap(run.output) : R_NilValue;
  return Rcpp::List::create(Rcpp::Named("ok") = run.status == 0, Rcpp::Named("usage") = usage,
                            Rcpp::Named("lines") = lineTexts, Rcpp::Named("warning") = warning,
                            Rcpp::Named("refusal") = refused, Rcpp::Named("summary") = summary);
  END_RCPP
}

extern "C" {
static const R_CallMethodDef kCallMethods[] = {{"tallymill_tally", reinterpret_cast<DL_FUNC>(&tallymill_tally), 2},
                                               {"tallymill_inspect", reinterpret_cast<DL_FUNC>(&tallymill_inspect), 1},
                                               {nullptr, nullptr, 0}};
void R_init_tallymill(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
}
