#include "app/path_box.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace tallymill {
namespace {

// The blank QLineEdit keeps between its frame and its text.
constexpr int kTextMargin = 2;

}  // namespace

PathBox::PathBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  setReadOnly(true);
  setFocusPolicy(Qt::ClickFocus);
  setToolTip(text);
  connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
    setToolTip(now);
    update();
  });
}

QRect PathBox::textRect() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  r = r.marginsRemoved(textMargins());
  return r.adjusted(kTextMargin, 0, -kTextMargin, 0);
}

QString PathBox::shownText() const { return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width()); }

void PathBox::paintEvent(QPaintEvent* event) {
  if (hasFocus()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace tallymill
