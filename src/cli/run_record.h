#pragma once
// The provenance record of a tallymill-cli run (output/record.h): what it was asked, what it read
// and what it wrote.

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "events/event_file.h"
#include "events/event_stream.h"
#include "output/record.h"
#include "output/request.h"

namespace tallymill::cli {

//! The record of a run of `argv`, whose events were read as `streamed` or `loaded` (the one
//! that succeeded), with the status lines said so far.
RunRecord runRecord(const std::vector<std::string>& argv, const CliOptions& options, const OutputRequest& request,
                    const OutputOutcome& outcome, const EventsRead* streamed, const LoadedEvents* loaded,
                    const std::vector<std::string>& lines);

//! Where the record goes: beside the table, or for a Range of wide tables beside their stem.
std::string recordPathOf(const CliOptions& options);

}  // namespace tallymill::cli
