#pragma once
// The series of a chart, made of computed tables: one line per dyad over the period starts, and
// the trailing moving average that can be drawn over or instead of it.
//
// A series holds one value per period, or none where a cell is empty; an empty cell is a gap,
// not a zero. The trailing average over k periods is, from the k-th period on, the mean of the
// values present among the last k periods (none where all k are empty). With k = 3:
//
//   period    1    2    3    4    5
//   cell      3    6    0    -    9
//   average   -    -    3    3    4.5      (3+6+0)/3, (6+0)/2, (0+9)/2

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date_value.h"
#include "dyads/dyad_list.h"
#include "output/analysis_options.h"
#include "output/request.h"
#include "period/period_choice.h"

namespace tallymill {

//! What a chart says about where its tables come from: the data, the weights and the options.
struct ChartSource {
  //! The event files read, as bytes, in order.
  std::vector<std::string> eventPaths;
  //! The scale file whose values were summed, as bytes; empty when none was.
  std::string scalePath;
  //! The column of the events the weights came from ("goldstein", "31"); empty when none did.
  std::string weightColumn;
  AnalysisOptions options;
};

//! The tables of one run as a chart shows them: the tables written, in order (a Range's by
//! ascending length), with the dyads of their columns, the period kind they were made for and
//! what they were made of.
struct ChartTables {
  std::vector<ComputedTable> tables;
  DyadList dyads;
  PeriodKind kind = PeriodKind::kOneDay;
  ChartSource source;
};

//! The name of the data: the event file's name, or "3 Files".
QString dataName(const ChartSource& source);
//! What the weights are, as the value axis names them: "Goldstein Scores" (a scale file or a
//! weight column whose name says Goldstein), "Intensity Scores", "Values of Column 31",
//! "Scale Values (my-scale.csv)"; "Weights" when nothing says.
QString weightsName(const ChartSource& source);
//! The value axis's title: "Event Count", "Sum of Goldstein Scores", "Mean of Goldstein Scores".
QString valueAxisTitle(const ChartSource& source);

//! The value of cell (period, dyad) as a chart reads it; nothing for an empty cell. Every read
//! of a table's cells for a chart goes through here.
std::optional<double> cellValue(const AggregateTable& table, std::int32_t period, std::int32_t dyad);

//! One line of the chart: its legend label and a value (or none) per period.
struct ChartSeries {
  QString label;
  std::vector<std::optional<double>> values;
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

//! Above this many cells a model reads its values from the table as it draws them, one dyad at
//! a time, instead of holding a copy of them all.
inline constexpr std::size_t kMostHeldCells = std::size_t{1} << 22;

//! What one chart shows: a title, the period starts (the x values) and one series per dyad.
struct ChartModel {
  QString title;
  //! The value axis's title.
  QString valueTitle = QStringLiteral("Value");
  //! Dates read as the table writes them: ISO (1990-01-05) rather than 1/5/1990.
  bool isoDates = false;
  std::vector<DateValue> dates;
  std::vector<ChartSeries> series;
  //! Set when the series hold labels only: their values are read from these cells, which must
  //! outlive the model.
  const AggregateTable* cells = nullptr;
};

//! The values of series `dyad` of `model`: those it holds, or those of its table.
std::vector<std::optional<double>> seriesValues(const ChartModel& model, std::size_t dyad);

//! The name of a table's period: the period text ("1 Week"), or for Custom and Range its length
//! ("1 Day", "7 Days").
QString lengthText(PeriodKind kind, std::int64_t days);

//! The model of one table: its period starts, and per dyad its label ("USA -- ISR") and cells.
//! A table of more than kMostHeldCells cells is not copied: the model reads it, and `table`
//! must then outlive the model. Titled by the length alone ("1 Week").
ChartModel chartModel(const ComputedTable& table, const DyadList& dyads, PeriodKind kind);
//! The same, titled with the data, the length and the options in force ("gulf.weis.csv, 1 Week;
//! One Event a Day") and its value axis named by the statistic and the weights.
ChartModel chartModel(const ComputedTable& table, const DyadList& dyads, PeriodKind kind, const ChartSource& source);

//! The trailing average of `values` over `periods` periods (at least 1; none at all below 1).
//! Each window's sum is made of additions only, so no large value leaves a trace once it has left
//! the window; linear in the number of values whatever `periods` is.
std::vector<std::optional<double>> trailingAverage(const std::vector<std::optional<double>>& values,
                                                   std::int64_t periods);

}  // namespace tallymill
