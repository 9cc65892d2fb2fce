#include "cli/plot.h"

#include <QApplication>
#include <QChart>
#include <memory>

#include "chart/chart_build.h"
#include "chart/chart_export.h"
#include "chart/chart_model.h"
#include "common/file_io.h"
#include "output/input_files.h"
#include "output/panel.h"

namespace tallymill::cli {
namespace {

// Qt's own remarks (a missing runtime folder, what the offscreen platform cannot do) would mix
// with the status lines on standard error; only its errors pass.
QtMessageHandler passedOn = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if ((type == QtCriticalMsg || type == QtFatalMsg) && passedOn != nullptr) passedOn(type, context, message);
}

//! The application that Qt's drawing needs, started for the time of one chart when there is
//! none (a test may have one already).
class DrawingApplication {
 public:
  DrawingApplication() {
    passedOn = qInstallMessageHandler(quietHandler);
    if (QCoreApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  ~DrawingApplication() {
    app_.reset();
    qInstallMessageHandler(passedOn);
  }
  DrawingApplication(const DrawingApplication&) = delete;
  DrawingApplication& operator=(const DrawingApplication&) = delete;

 private:
  char name_[14] = "tallymill-cli";
  char* argv_[2] = {name_, nullptr};
  int argc_ = 1;
  std::unique_ptr<QApplication> app_;
};

}  // namespace

PlotOutcome drawPlot(const CliOptions& options, const OutputRequest& request, const OutputOutcome& outcome,
                     const PlotObserver& observer) {
  const std::string& path = *options.plotPath;
  const bool range = request.period && request.period->kind == PeriodKind::kRange;
  const ComputedTable* table = nullptr;
  for (const ComputedTable& t : outcome.tables) {
    if (!range || (options.plotDays && t.days == *options.plotDays)) {
      table = &t;
      break;
    }
  }
  if (table == nullptr) return {chartNotCreatedLine(path, "Its Table Was Not Written"), false};
  // A chart never replaces a file of its own run.
  if (auto reason = InputFiles(request.inputPaths).refusalOf(path)) return {chartNotCreatedLine(path, *reason), false};
  if (const auto id = identityOf(path)) {
    for (const std::string& written : outcome.written) {
      if (identityOf(written) == id) return {chartNotCreatedLine(path, "It Is the Table File"), false};
    }
  }

  const DrawingApplication drawing;
  ChartStyle style;
  style.averagePeriods = options.plotAverage;
  style.averageOnly = options.plotAverageOnly;
  style.pixelColumns = options.plotWidth;
  if (options.plotTitle)
    style.title = QString::fromUtf8(options.plotTitle->data(), static_cast<qsizetype>(options.plotTitle->size()));
  ChartSource source;
  source.eventPaths = options.eventsPaths;
  source.options = request.options;  // with the breakdown read for the run
  if (!options.read.weightColumn.empty()) {
    source.weightColumn = options.read.weightColumn;
  } else {
    source.scalePath = options.scalePath;
  }
  // A panel's chart shows its busiest dyads, and a line says so. The model reads the table
  // without copying it when it is long; the table outlives it here.
  std::optional<BusiestDyads> busiest;
  if (request.options.panel != PanelKind::kNone) busiest = busiestDyads(*table, outcome.dyads);
  const ChartModel model = busiest ? chartModel(busiest->table, busiest->dyads, request.period->kind, source)
                                   : chartModel(*table, outcome.dyads, request.period->kind, source);
  const std::unique_ptr<QChart> chart = buildChart(model, style);
  if (observer) observer(*chart);
  PlotOutcome drawn;
  if (busiest) {
    if (auto line = busiestDyadsLine(*busiest)) drawn.line = *line + "\n";
  }
  drawn.line += exportChart(*chart, QSize(options.plotWidth, options.plotHeight), path);
  drawn.ok = drawn.line.ends_with(chartCreatedLine(path));
  return drawn;
}

}  // namespace tallymill::cli
