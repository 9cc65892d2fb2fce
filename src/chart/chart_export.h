#pragma once
// A chart drawn to a PNG or SVG file, written all or nothing as every output file is.
//
// The picture is drawn from the model into a chart of its own at the size asked for, so that
// exporting never disturbs a chart on screen. Its lines in the status log:
//
//   Chart out/gulf-weekly.png Successfully Created
//   Chart out/gulf-weekly.png Not Created.  Permission Denied.

#include <QSize>
#include <optional>
#include <string>
#include <string_view>

#include "chart/chart_build.h"
#include "chart/chart_model.h"

class QChart;

namespace tallymill {

enum class ImageFormat { kPng, kSvg };

//! The format a file name asks for by its ending, .png or .svg in any case; nothing otherwise.
std::optional<ImageFormat> imageFormatOf(std::string_view path);

//! The smallest and the largest width or height of an exported picture, in pixels.
inline constexpr int kSmallestExportSide = 16;
inline constexpr int kLargestExportSide = 8192;

//! The reason a chart file name is refused before anything is drawn: neither .png nor .svg.
inline constexpr std::string_view kNotAnImageName = "Name Ends in Neither .png Nor .svg";

//! Draws `chart` (owned by no scene) at `size` into `bytes`; the reason when it cannot be drawn.
std::optional<std::string> renderChart(QChart& chart, QSize size, ImageFormat format, std::string& bytes);

//! Draws `chart` (owned by no scene) at `size` and writes it to `path`, whose ending chooses the
//! format; the status-log line, as bytes.
std::string exportChart(QChart& chart, QSize size, const std::string& path);
//! The same for a new chart of `model` drawn in `style`.
std::string exportChart(const ChartModel& model, const ChartStyle& style, QSize size, const std::string& path);

//! "Chart PATH Successfully Created".
std::string chartCreatedLine(std::string_view path);
//! "Chart PATH Not Created.  REASON."
std::string chartNotCreatedLine(std::string_view path, std::string_view reason);

}  // namespace tallymill
