#include "app/form_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <cmath>

namespace tallymill {

FormLayout::FormLayout(QSize smallest, QWidget* parent) : QLayout(parent), smallest_(smallest) {
  setContentsMargins(0, 0, 0, 0);
  setSizeConstraint(QLayout::SetMinimumSize);
}

FormLayout::~FormLayout() {
  for (const Entry& entry : entries_) delete entry.item;
}

void FormLayout::addControl(QWidget* control, const QRect& place, Growth growth) {
  addChildWidget(control);
  control->setGeometry(place);
  entries_.append({new QWidgetItem(control), place, growth});
  invalidate();
}

void FormLayout::addItem(QLayoutItem* item) { entries_.append({item, item->geometry(), Growth{}}); }

QLayoutItem* FormLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? entries_[index].item : nullptr;
}

QLayoutItem* FormLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = entries_[index].item;
  entries_.removeAt(index);
  return item;
}

QRect FormLayout::placeAt(const QRect& place, Growth growth, QSize size) const {
  const int dx = std::max(0, size.width() - smallest_.width());
  const int dy = std::max(0, size.height() - smallest_.height());
  const auto share = [](double part, int extra) { return static_cast<int>(std::lround(part * extra)); };
  const int left = place.left() + share(growth.left, dx);
  const int right = place.left() + place.width() + share(growth.left + growth.width, dx);
  const int top = place.top() + share(growth.top, dy);
  const int bottom = place.top() + place.height() + share(growth.top + growth.height, dy);
  return QRect(left, top, right - left, bottom - top);
}

void FormLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  for (const Entry& entry : entries_) {
    const QRect place = placeAt(entry.place, entry.growth, rect.size()).translated(rect.topLeft());
    // Widgets are placed exactly, without the style's layout margins.
    if (QWidget* widget = entry.item->widget()) {
      widget->setGeometry(place);
    } else {
      entry.item->setGeometry(place);
    }
  }
}

}  // namespace tallymill
