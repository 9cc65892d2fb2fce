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
#include <vector>

#include "calendar/date_value.h"
#include "dyads/dyad_list.h"
#include "output/request.h"
#include "period/period_choice.h"

namespace tallymill {

//! The tables of one run as a chart shows them: the tables written, in order (a Range's by
//! ascending length), with the dyads of their columns and the period kind they were made for.
struct ChartTables {
  std::vector<ComputedTable> tables;
  DyadList dyads;
  PeriodKind kind = PeriodKind::kOneDay;
};

//! The value of cell (period, dyad) as a chart reads it; nothing for an empty cell. Every read
//! of a table's cells for a chart goes through here.
std::optional<double> cellValue(const AggregateTable& table, std::int32_t period, std::int32_t dyad);

//! One line of the chart: its legend label and a value (or none) per period.
struct ChartSeries {
  QString label;
  std::vector<std::optional<double>> values;
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

//! What one chart shows: a title, the period starts (the x values) and one series per dyad.
struct ChartModel {
  QString title;
  std::vector<DateValue> dates;
  std::vector<ChartSeries> series;
};

//! The name of a table's period: the period text ("1 Week"), or for Custom and Range its length
//! ("1 Day", "7 Days").
QString lengthText(PeriodKind kind, std::int64_t days);

//! The model of one table: its period starts, and per dyad its label ("USA -- ISR") and cells.
ChartModel chartModel(const ComputedTable& table, const DyadList& dyads, PeriodKind kind);

//! The trailing average of `values` over `periods` periods (at least 1; none at all below 1).
//! Each window's sum is made of additions only, so no large value leaves a trace once it has left
//! the window; linear in the number of values whatever `periods` is.
std::vector<std::optional<double>> trailingAverage(const std::vector<std::optional<double>>& values,
                                                   std::int64_t periods);

}  // namespace tallymill
