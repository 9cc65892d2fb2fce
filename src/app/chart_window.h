#pragma once
// The chart window: the tables of the last Create Output as lines over their period starts.
//
// One line per dyad on a date axis, a legend of the dyad labels and a zero line. For a Range run
// "Period Length" chooses the table shown among those computed; "Moving Average" draws a
// trailing average over k periods over the lines, or instead of them with "Average Only".
// The mouse wheel zooms the date axis about the pointer and a drag pans it ("Reset Zoom", or
// Home, shows every period again); hovering a point shows its date, dyad and value. "Export
// Chart" saves the chart as PNG or SVG, at the size shown or a chosen size, through the
// Platform's save dialog, with one status-log line in the main window.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/controls.h"
#include "app/platform.h"
#include "chart/chart_build.h"
#include "chart/chart_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QSpinBox;

namespace tallymill {

class DateZoomView;

class ChartWindow final : public QWidget {
  Q_OBJECT

 public:
  //! `platform` answers the export dialog and `controls` takes its status line; both must
  //! outlive the window.
  ChartWindow(Platform& platform, Controls& controls, QWidget* parent = nullptr);
  ~ChartWindow() override;

  //! Shows `tables` (at least one table), starting on the first, with every period in view,
  //! no average and the chart's own title; the export settings stay as they are.
  void showTables(std::shared_ptr<const ChartTables> tables);
  //! The tables shown, or null before the first.
  const std::shared_ptr<const ChartTables>& tables() const { return tables_; }

  //! What is drawn now: the model of the table shown and the style.
  const ChartModel& model() const { return model_; }
  ChartStyle style() const;
  //! The part of the date axis in view, as chart x values.
  std::pair<qreal, qreal> shownDateRange() const;

  //! Export Chart: the save dialog, then the picture and its status line. Either export size
  //! draws every period unless the user has zoomed; the dialog's title says which.
  void exportChart();
  //! The files no exported picture may replace (those the window has loaded), asked for at each
  //! export.
  void setInputPaths(std::function<std::vector<std::string>()> inputPaths) { inputPaths_ = std::move(inputPaths); }
  //! The export dialog's title: "Export Chart: Every Period", or "Export Chart: Part in View,
  //! 8/2/1990 to 1/3/1991" when zoomed.
  QString exportCaption() const;

 private:
  //! Sets the controls and the chart out in their rows.
  void layOut();
  //! What each control does.
  void connectControls();
  void showTable(std::size_t index, bool keepRange);
  void redraw(bool keepRange);
  void showPoint(QLineSeries* series, const QPointF& point, bool hovering);
  void updateExportNote();

  Platform& platform_;
  Controls& controls_;
  std::shared_ptr<const ChartTables> tables_;
  std::size_t shown_ = 0;
  ChartModel model_;
  QLineSeries* hovered_ = nullptr;  //!< the line under the pointer, a series of the chart shown
  bool titleEdited_ = false;        //!< the title box holds the user's own title
  bool redrawPending_ = false;      //!< a long line is to be drawn again for a new part in view

  QLabel* lengthLabel_ = nullptr;
  QSpinBox* length_ = nullptr;
  QSpinBox* average_ = nullptr;
  QCheckBox* averageOnly_ = nullptr;
  QPushButton* resetZoom_ = nullptr;
  DateZoomView* view_ = nullptr;
  QLabel* point_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLabel* zoomNote_ = nullptr;
  QComboBox* exportSize_ = nullptr;
  QSpinBox* exportWidth_ = nullptr;
  QSpinBox* exportHeight_ = nullptr;
  QPushButton* export_ = nullptr;
  std::function<std::vector<std::string>()> inputPaths_;
};

}  // namespace tallymill
