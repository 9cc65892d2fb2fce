#pragma once
// Create Output as both front ends run it: the readiness gate, then one table file, or for a
// Range one file per length. The front end asks for the path (or the stem) itself, before
// anything is computed; everything after that happens here, and every line the status log gets
// comes back in order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/progress.h"
#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "period/period_choice.h"
#include "scale/scale_table.h"

namespace tallymill {

inline constexpr std::string_view kNoOutputFileLine = "File Creation Cancelled.  No File Name Entered.";
inline constexpr std::string_view kNoStemLine = "File Creation Cancelled.  No File Name Stem Entered.";

//! One line for every input that is not ready, in the gate's order; empty when all are ready.
std::vector<std::string> readinessRefusals(bool eventsLoaded, bool scaleLoaded, bool dyadsReady, bool periodChosen);

//! What one Create Output reads. The tables must outlive the call.
struct OutputInputs {
  const EventTable* events = nullptr;  //!< at least one event
  const ScaleTable* scale = nullptr;
  const DyadList* dyads = nullptr;  //!< at least one dyad
  PeriodChoice period;
};

//! The outcome of one Create Output after its path was chosen.
struct OutputRun {
  std::vector<std::string> lines;  //!< status-log lines, in order (success lines, refusals, notes)
  bool ok = false;                 //!< every file was written
};

//! Writes the table (or, for a Range, every length's table) to `pathOrStem`.
OutputRun createOutputFiles(const OutputInputs& inputs, const std::string& pathOrStem, Progress* progress = nullptr);

//! The file of length `days` in a Range run: the stem, a blank, signPaddedText(days), " Days.txt".
std::string rangeFileName(std::string_view stem, std::int64_t days);

}  // namespace tallymill
