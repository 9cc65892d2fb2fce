#include "chart/chart_export.h"

#include <QBuffer>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <cctype>
#include <new>

#include "common/file_io.h"

namespace tallymill {
namespace {

bool endsWithNoCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

bool sizeAllowed(QSize size) {
  const auto fits = [](int side) { return side >= kSmallestExportSide && side <= kLargestExportSide; };
  return fits(size.width()) && fits(size.height());
}

// Draws the scene that holds `chart` onto `painter`, over a white page of `size`.
void paintChart(QGraphicsScene& scene, QPainter& painter, QSize size) {
  const QRectF page(QPointF(0, 0), QSizeF(size));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(page, Qt::white);
  scene.render(&painter, page, page);
}

}  // namespace

std::optional<ImageFormat> imageFormatOf(std::string_view path) {
  if (endsWithNoCase(path, ".png")) return ImageFormat::kPng;
  if (endsWithNoCase(path, ".svg")) return ImageFormat::kSvg;
  return std::nullopt;
}

std::optional<std::string> renderChart(QChart& chart, QSize size, ImageFormat format, std::string& bytes) {
  if (!sizeAllowed(size)) {
    return "Size " + std::to_string(size.width()) + " x " + std::to_string(size.height()) + " Out of Range";
  }
  QGraphicsScene scene;
  scene.addItem(&chart);
  chart.setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
  scene.setSceneRect(chart.geometry());
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  bool drawn = false;
  if (format == ImageFormat::kPng) {
    QImage image(size, QImage::Format_RGB32);
    if (!image.isNull()) {
      QPainter painter(&image);
      paintChart(scene, painter, size);
      painter.end();
      drawn = image.save(&buffer, "PNG");
    } else {
      scene.removeItem(&chart);
      return "Not Enough Memory";
    }
  } else {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // The generator writes the title into the XML as it is given.
    svg.setTitle(plainTitle(chart).toHtmlEscaped());
    QPainter painter;
    drawn = painter.begin(&svg);
    if (drawn) {
      paintChart(scene, painter, size);
      drawn = painter.end();
    }
  }
  scene.removeItem(&chart);
  if (!drawn || buffer.data().isEmpty()) return "Drawing Failed";
  bytes.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
  return std::nullopt;
}

std::string exportChart(QChart& chart, QSize size, const std::string& path) {
  const std::optional<ImageFormat> format = imageFormatOf(path);
  if (!format) return chartNotCreatedLine(path, kNotAnImageName);
  try {
    std::string bytes;
    if (auto reason = renderChart(chart, size, *format, bytes)) return chartNotCreatedLine(path, *reason);
    if (auto reason = writeFileAtomically(path, bytes)) return chartNotCreatedLine(path, *reason);
  } catch (const std::bad_alloc&) {
    return chartNotCreatedLine(path, "Not Enough Memory");
  }
  return chartCreatedLine(path);
}

std::string exportChart(const ChartModel& model, const ChartStyle& style, QSize size, const std::string& path) {
  if (!imageFormatOf(path)) return chartNotCreatedLine(path, kNotAnImageName);
  try {
    const std::unique_ptr<QChart> chart = buildChart(model, style);
    return exportChart(*chart, size, path);
  } catch (const std::bad_alloc&) {
    return chartNotCreatedLine(path, "Not Enough Memory");
  }
}

std::string chartCreatedLine(std::string_view path) {
  std::string line = "Chart ";
  line += path;
  line += " Successfully Created";
  return line;
}

std::string chartNotCreatedLine(std::string_view path, std::string_view reason) {
  std::string line = "Chart ";
  line += path;
  line += " Not Created.  ";
  line += reason;
  line += '.';
  return line;
}

}  // namespace tallymill
