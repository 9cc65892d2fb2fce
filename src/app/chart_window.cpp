#include "app/chart_window.h"

#include <QAccessible>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/handlers.h"
#include "chart/chart_export.h"
#include "chart/display_text.h"
#include "output/input_files.h"

namespace tallymill {

namespace {

//! A label for `buddy`, whose mnemonic moves the focus to it.
QLabel* buddyLabel(const QString& caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

constexpr qreal kDayMs = 86400000.0;
// One wheel step shows this share of the span before it.
constexpr qreal kZoomStep = 0.8;
// Arrow keys move the view by this share of its span.
constexpr qreal kPanStep = 0.1;
constexpr int kLongestAverage = 9999;
// The smallest plot that shows its title, six date labels, the value labels and a legend row
// whole.
constexpr QSize kSmallestPlot(640, 400);

const QString kChartFilters = QStringLiteral("PNG Image (*.png)|*.png|SVG Image (*.svg)|*.svg");

QValueAxis* dateAxisOf(const QChart* chart) {
  if (chart == nullptr) return nullptr;
  const auto axes = chart->axes(Qt::Horizontal);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
}

// The readout's text for a screen reader while no point is under the pointer.
const QString kNoPointText = QStringLiteral("No point under the pointer");

}  // namespace

//! A chart view whose date axis zooms with the mouse wheel about the pointer and pans with a
//! drag or the arrow keys, always within the periods of the chart.
class DateZoomView final : public QChartView {
 public:
  explicit DateZoomView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }

  //! The whole series; `keepZoom` false shows it all and forgets any zoom.
  void setFullRange(std::pair<qreal, qreal> range, bool keepZoom) {
    full_ = range;
    if (!keepZoom) zoomed_ = false;
  }
  //! Called with the pointer's place in the chart's coordinates whenever it moves over the view.
  void setOnMove(std::function<void(QPointF)> onMove) { onMove_ = std::move(onMove); }
  std::pair<qreal, qreal> range() const {
    const QValueAxis* axis = dateAxisOf(chart());
    if (axis == nullptr) return full_;
    return {axis->min(), axis->max()};
  }
  //! Whether the user has zoomed or moved the date axis off the whole series.
  bool zoomed() const { return zoomed_; }
  void resetZoom() {
    zoomed_ = false;
    setRange(full_.first, full_.second);
  }

  //! Shows `factor` times the span in view, keeping the date at `fraction` of the plot's width
  //! where it is.
  void zoom(qreal factor, qreal fraction) {
    const auto [lo, hi] = range();
    const qreal fullSpan = full_.second - full_.first;
    const qreal span = std::clamp((hi - lo) * factor, std::min(fullSpan, 2 * kDayMs), fullSpan);
    const qreal anchor = lo + fraction * (hi - lo);
    const qreal from = anchor - fraction * span;
    setRange(from, from + span);
  }
  //! Moves the view by `share` of its span (negative: to earlier dates).
  void pan(qreal share) {
    const auto [lo, hi] = range();
    const qreal shift = share * (hi - lo);
    setRange(lo + shift, hi + shift);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0 || dateAxisOf(chart()) == nullptr) {
      QChartView::wheelEvent(event);
      return;
    }
    zoom(std::pow(kZoomStep, steps), fractionAt(event->position()));
    event->accept();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      dragFrom_ = event->position().x();
      viewport()->setCursor(Qt::ClosedHandCursor);
      event->accept();
      return;
    }
    QChartView::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton) && chart()->plotArea().width() > 0) {
      const qreal dx = event->position().x() - *dragFrom_;
      dragFrom_ = event->position().x();
      pan(-dx / chart()->plotArea().width());
      event->accept();
    }
    QChartView::mouseMoveEvent(event);
    if (onMove_) onMove_(chart()->mapFromScene(mapToScene(event->position().toPoint())));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && dragFrom_) {
      dragFrom_.reset();
      viewport()->unsetCursor();
      event->accept();
      return;
    }
    QChartView::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        zoom(kZoomStep, 0.5);
        break;
      case Qt::Key_Minus:
        zoom(1 / kZoomStep, 0.5);
        break;
      case Qt::Key_Left:
        pan(-kPanStep);
        break;
      case Qt::Key_Right:
        pan(kPanStep);
        break;
      case Qt::Key_Home:
        resetZoom();
        break;
      default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
  }

 private:
  qreal fractionAt(QPointF viewPos) const {
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0) return 0.5;
    const QPointF at = chart()->mapFromScene(mapToScene(viewPos.toPoint()));
    return std::clamp((at.x() - plot.left()) / plot.width(), 0.0, 1.0);
  }
  //! Shows [from, to], moved back inside the chart's periods where it strays out of them.
  void setRange(qreal from, qreal to) {
    QValueAxis* axis = dateAxisOf(chart());
    if (axis == nullptr) return;
    const qreal span = std::min(to - from, full_.second - full_.first);
    from = std::clamp(from, full_.first, full_.second - span);
    zoomed_ = from > full_.first || from + span < full_.second;
    axis->setRange(from, from + span);
  }

  std::pair<qreal, qreal> full_{0.0, kDayMs};
  bool zoomed_ = false;
  std::optional<qreal> dragFrom_;
  std::function<void(QPointF)> onMove_;
};

ChartWindow::ChartWindow(Platform& platform, Controls& controls, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), controls_(controls) {
  setObjectName(QStringLiteral("ChartWindow"));
  setWindowTitle(QStringLiteral("Chart"));
  resize(960, 640);

  const auto named = [](QWidget* widget, const char* name, const QString& accessibleName) {
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessibleName);
  };

  length_ = new QSpinBox(this);
  named(length_, "spnLength", QStringLiteral("Period Length"));
  length_->setSuffix(QStringLiteral(" Days"));
  length_->setKeyboardTracking(false);
  lengthLabel_ = buddyLabel(QStringLiteral("Period &Length:"), length_, this);
  average_ = new QSpinBox(this);
  named(average_, "spnAverage", QStringLiteral("Moving Average"));
  average_->setRange(0, kLongestAverage);
  average_->setSpecialValueText(QStringLiteral("Off"));
  average_->setSuffix(QStringLiteral(" Periods"));
  average_->setKeyboardTracking(false);
  averageOnly_ = new QCheckBox(QStringLiteral("Average &Only"), this);
  named(averageOnly_, "chkAverageOnly", QStringLiteral("Average Only"));
  averageOnly_->setEnabled(false);
  resetZoom_ = new QPushButton(QStringLiteral("&Reset Zoom"), this);
  named(resetZoom_, "cmdResetZoom", QStringLiteral("Reset Zoom"));

  auto* chart = buildChart(model_, {}).release();
  view_ = new DateZoomView(chart, this);
  named(view_, "chartView", QStringLiteral("Chart"));
  view_->setFullRange(fullDateRange(model_), false);
  // Along a line the point shown follows the pointer; the line says when it is entered and left.
  view_->setOnMove([this](QPointF at) {
    if (hovered_) showPoint(hovered_, view_->chart()->mapToValue(at, hovered_), true);
  });

  point_ = new QLabel(this);
  named(point_, "lblPoint", QStringLiteral("Point Readout"));
  point_->setAccessibleDescription(kNoPointText);
  point_->setTextFormat(Qt::PlainText);
  point_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  title_ = new QLineEdit(this);
  named(title_, "txtTitle", QStringLiteral("Chart Title"));
  title_->setToolTip(QStringLiteral("The title drawn on the chart and in an exported picture"));
  zoomNote_ = new QLabel(this);
  named(zoomNote_, "lblExportPart", QStringLiteral("Exported Part"));
  exportSize_ = new QComboBox(this);
  named(exportSize_, "cboExportSize", QStringLiteral("Export Size"));
  exportSize_->addItems({QStringLiteral("As Shown"), QStringLiteral("Chosen Size")});
  exportWidth_ = new QSpinBox(this);
  named(exportWidth_, "spnExportWidth", QStringLiteral("Export Width"));
  exportHeight_ = new QSpinBox(this);
  named(exportHeight_, "spnExportHeight", QStringLiteral("Export Height"));
  for (QSpinBox* side : {exportWidth_, exportHeight_}) {
    side->setRange(kSmallestExportSide, kLargestExportSide);
    side->setSuffix(QStringLiteral(" px"));
    side->setEnabled(false);
  }
  exportWidth_->setValue(1200);
  exportHeight_->setValue(800);
  export_ = new QPushButton(QStringLiteral("&Export Chart..."), this);
  named(export_, "cmdExport", QStringLiteral("Export Chart"));

  layOut();
  connectControls();
}

void ChartWindow::layOut() {
  auto* top = new QHBoxLayout;
  top->addWidget(lengthLabel_);
  top->addWidget(length_);
  top->addSpacing(12);
  top->addWidget(buddyLabel(QStringLiteral("Moving &Average:"), average_, this));
  top->addWidget(average_);
  top->addWidget(averageOnly_);
  top->addStretch(1);
  top->addWidget(resetZoom_);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(buddyLabel(QStringLiteral("&Title:"), title_, this));
  titleRow->addWidget(title_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(point_, 1);
  bottom->addWidget(zoomNote_);
  bottom->addWidget(buddyLabel(QStringLiteral("Export &Size:"), exportSize_, this));
  bottom->addWidget(exportSize_);
  bottom->addWidget(exportWidth_);
  bottom->addWidget(new QLabel(QStringLiteral("x"), this));
  bottom->addWidget(exportHeight_);
  bottom->addWidget(export_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(top);
  layout->addLayout(titleRow);
  layout->addWidget(view_, 1);
  layout->addLayout(bottom);
  // The plot needs room for its axis labels and a legend row; below this the controls' labels
  // and the chart's own would be cut short.
  view_->setMinimumSize(kSmallestPlot);
  setMinimumSize(layout->totalMinimumSize().expandedTo(minimumSizeHint()));
}

void ChartWindow::connectControls() {
  connect(length_, &QSpinBox::valueChanged, this, [this](int days) {
    if (!tables_) return;
    const auto& tables = tables_->tables;
    const auto it = std::lower_bound(tables.begin(), tables.end(), days,
                                     [](const ComputedTable& t, std::int64_t d) { return t.days < d; });
    // A table of another length spans the same events: a part zoomed into stays in view, and
    // otherwise the axis fits the new table.
    if (it != tables.end() && it->days == days) {
      showTable(static_cast<std::size_t>(it - tables.begin()), view_->zoomed());
    }
  });
  connect(average_, &QSpinBox::valueChanged, this, [this](int periods) {
    averageOnly_->setEnabled(periods > 0);
    redraw(true);
  });
  connect(averageOnly_, &QCheckBox::toggled, this, [this] { redraw(true); });
  connect(resetZoom_, &QPushButton::clicked, this, [this] { view_->resetZoom(); });
  // An edited title stays until the next run; an emptied one goes back to the chart's own.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
    titleEdited_ = !text.trimmed().isEmpty();
    setChartTitle(*view_->chart(), chartTitle(model_, style()));
    updateExportNote();
  });
  connect(exportSize_, &QComboBox::currentIndexChanged, this, [this](int index) {
    exportWidth_->setEnabled(index == 1);
    exportHeight_->setEnabled(index == 1);
  });
  connect(export_, &QPushButton::clicked, this, [this] { exportChart(); });
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::showTables(std::shared_ptr<const ChartTables> tables) {
  if (!tables || tables->tables.empty()) return;
  tables_ = std::move(tables);
  const bool range = tables_->kind == PeriodKind::kRange;
  lengthLabel_->setVisible(range);
  length_->setVisible(range);
  {
    const QSignalBlocker quiet(length_);
    const auto days = [](const ComputedTable& t) {
      return static_cast<int>(std::clamp<std::int64_t>(t.days, 0, INT32_MAX));
    };
    length_->setRange(days(tables_->tables.front()), days(tables_->tables.back()));
    length_->setValue(days(tables_->tables.front()));
  }
  // A new run's chart starts plain: no average, every line, its own title.
  {
    const QSignalBlocker quietAverage(average_);
    const QSignalBlocker quietOnly(averageOnly_);
    average_->setValue(0);
    averageOnly_->setChecked(false);
    averageOnly_->setEnabled(false);
  }
  titleEdited_ = false;
  showTable(0, false);
}

void ChartWindow::showTable(std::size_t index, bool keepRange) {
  shown_ = index;
  const ComputedTable& table = tables_->tables[index];
  model_ = chartModel(table, tables_->dyads, tables_->kind, tables_->source);
  setWindowTitle(QStringLiteral("Chart - %1").arg(QFileInfo(displayText(table.path)).fileName()));
  redraw(keepRange);
}

ChartStyle ChartWindow::style() const {
  ChartStyle style;
  style.averagePeriods = average_->value();
  style.averageOnly = averageOnly_->isChecked();
  if (titleEdited_) style.title = title_->text();
  return style;
}

std::pair<qreal, qreal> ChartWindow::shownDateRange() const { return view_->range(); }

void ChartWindow::redraw(bool keepRange) {
  ChartStyle drawn = style();
  const auto full = fullDateRange(model_);
  const bool zoomed = keepRange && view_->zoomed();
  if (zoomed) {
    const auto [from, to] = view_->range();
    drawn.dateRange = std::pair<qreal, qreal>{std::max(from, full.first), std::min(to, full.second)};
    if (drawn.dateRange->second <= drawn.dateRange->first) drawn.dateRange.reset();
  }
  drawn.pixelColumns = std::max(1, view_->width());
  QChart* chart = view_->chart();
  hovered_ = nullptr;
  fillChart(*chart, model_, drawn);
  view_->setFullRange(full, zoomed && drawn.dateRange.has_value());
  if (!titleEdited_) title_->setText(plainTitle(*chart));
  point_->clear();
  point_->setAccessibleDescription(kNoPointText);
  for (QAbstractSeries* series : chart->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    if (line == nullptr || !dyadOfSeries(*line)) continue;
    connect(line, &QLineSeries::hovered, this,
            [this, line](const QPointF& point, bool hovering) { showPoint(line, point, hovering); });
  }
  // A line too long to draw point for point is drawn at the resolution of the part in view, so
  // it is drawn again whenever that part changes.
  if (QValueAxis* dates = dateAxisOf(chart)) {
    connect(dates, &QValueAxis::rangeChanged, this, [this] {
      updateExportNote();
      if (drawnAtResolution(model_, std::max(1, view_->width())) && !redrawPending_) {
        redrawPending_ = true;
        QTimer::singleShot(0, this, [this] {
          redrawPending_ = false;
          redraw(true);
        });
      }
    });
  }
  updateExportNote();
}

void ChartWindow::updateExportNote() {
  if (view_->zoomed()) {
    zoomNote_->setText(QStringLiteral("Exports the Part in View"));
    zoomNote_->setToolTip(QStringLiteral("Reset Zoom to export every period"));
  } else {
    zoomNote_->setText(QStringLiteral("Exports Every Period"));
    zoomNote_->setToolTip(QString());
  }
}

void ChartWindow::showPoint(QLineSeries* series, const QPointF& point, bool hovering) {
  hovered_ = hovering ? series : nullptr;
  if (!hovering || model_.dates.empty()) {
    QToolTip::hideText();
    point_->clear();
    point_->setAccessibleDescription(kNoPointText);
    return;
  }
  // The line's own point nearest the pointer: a line skips empty cells, so its points are looked
  // up by date, not by position.
  const QList<QPointF> points = series->points();
  if (points.isEmpty()) return;
  const auto after =
      std::lower_bound(points.begin(), points.end(), point.x(), [](const QPointF& p, qreal x) { return p.x() < x; });
  auto nearest = after == points.end() ? after - 1 : after;
  if (after != points.begin() && after != points.end() && point.x() - (after - 1)->x() < after->x() - point.x()) {
    nearest = after - 1;
  }
  const DateValue date = model_.dates[nearestPeriod(model_, nearest->x())];
  const QString text = pointText(date, series->name(), nearest->y(), model_.isoDates);
  point_->setText(text);
  point_->setAccessibleDescription(text);
  QAccessibleEvent changed(point_, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
  // Codes show as written, never as markup.
  QToolTip::showText(QCursor::pos(), QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped()),
                     view_);
}

void ChartWindow::exportChart() {
  if (!tables_) return;
  const FileDialogId id = FileDialogId::kSaveChart;
  // The dialog starts beside the table shown.
  const QString tableFolder =
      QFileInfo(QFile::decodeName(QByteArray::fromStdString(tables_->tables[shown_].path))).absolutePath();
  platform_.setInitialDirectory(id, QDir(tableFolder).exists() ? tableFolder : startFolder());
  platform_.setFilters(id, kChartFilters, 1);
  platform_.setCaption(id, exportCaption());
  const QString path = platform_.showSaveDialog(id);
  if (path.isEmpty()) {
    controls_.appendStatus(displayText(statusLine(Refusal::chartExportNoFileName())));
    return;
  }
  const std::string target = pathBytes(path);
  if (imageFormatOf(target) && inputPaths_) {
    if (auto reason = InputFiles(inputPaths_()).refusalOf(target)) {
      controls_.appendStatus(displayText(chartNotCreatedLine(target, *reason)));
      return;
    }
  }
  ChartStyle drawn = style();
  // Either size draws every period unless the user has zoomed; then the part in view.
  if (view_->zoomed()) drawn.dateRange = view_->range();
  const QSize size = exportSize_->currentIndex() == 0 ? view_->chart()->size().toSize()
                                                      : QSize(exportWidth_->value(), exportHeight_->value());
  drawn.pixelColumns = size.width();
  controls_.appendStatus(displayText(tallymill::exportChart(model_, drawn, size, target)));
}

QString ChartWindow::exportCaption() const {
  if (!view_->zoomed()) return QStringLiteral("Export Chart: Every Period");
  const auto [from, to] = view_->range();
  const auto day = [](qreal x) {
    const QDate d = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(x))).date();
    return dateFromParts(d.year(), d.month(), d.day());
  };
  return QStringLiteral("Export Chart: Part in View, %1 to %2")
      .arg(dateLabel(day(from), model_.isoDates), dateLabel(day(to), model_.isoDates));
}

}  // namespace tallymill
