#pragma once
// Everything loaded and chosen in the window, in one record that lives as long as the window.
// Handlers replace whole fields; nothing here is saved between runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/chart_model.h"
#include "dyads/dyad_list.h"
#include "events/event_formats.h"
#include "events/event_stream.h"
#include "events/event_table.h"
#include "events/read_options.h"
#include "output/analysis_options.h"
#include "output/table_form.h"
#include "period/period_choice.h"
#include "scale/scale_table.h"

namespace tallymill {

struct AppState {
  //! The events of the last event data file read whole, with their ActorRoster
  //! (events.actors); empty before the first load.
  EventTable events;
  //! The weights of the last scale value file read whole.
  ScaleTable scale;
  //! The chosen directed dyads, in the order of the output columns.
  DyadList dyads;
  //! The files those came from (the dyad list's, or where it was last saved), as bytes; no
  //! table may replace them. Empty until then.
  std::string scalePath;
  std::string dyadsPath;
  //! Every event file of the last load, in the order read.
  std::vector<std::string> eventsPaths;
  //! How the last event files of a format other than classic were read; the import dialog
  //! starts from these choices.
  EventReadOptions readOptions;
  //! The format the last event files were read in.
  EventFormat eventsFormat = EventFormat::kClassic;

  //! Codes (as bytes) of the entries last clicked in lstSource and lstTarget; empty until then.
  std::string selectedSource;
  std::string selectedTarget;
  //! 0-based position last clicked in lstDirectedDyad.
  std::int32_t selectedDyadIndex = 0;

  //! The lstAggPeriod entry last clicked (as period.kind), and the lengths entered for Custom
  //! and Range.
  PeriodChoice period;
  //! The options last accepted in the Options dialog; the defaults until then.
  AnalysisOptions options;
  //! The row filters last accepted there, applied to every event load from then on.
  std::vector<RowFilter> rowFilters;
  //! How the events held were read (every choice of the load, classic or not).
  EventReadOptions loadedOptions;
  //! The table's layout and columns from the same dialog, and whether a run writes its
  //! provenance record (output/record.h) beside the table.
  TableForm form;
  bool writeRecord = false;
  //! What the last event load found, for the record.
  std::vector<FileRead> eventsFiles;

  //! The tables the last Create Output wrote, with its dyads and period kind, for the chart;
  //! null until a run has written a table.
  std::shared_ptr<const ChartTables> chartTables;

  bool eventsLoaded = false;  //!< set by every completed event load, never cleared
  bool scaleLoaded = false;   //!< set by every completed scale load, never cleared
  bool periodChosen = false;  //!< true when the last period click completed its choice
};

}  // namespace tallymill
