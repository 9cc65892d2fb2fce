#pragma once
// A read-only text box for a path. Out of focus it shows the path cut in the middle, so that the
// file name stays in view however deep the folder; with the focus it shows the whole text, to
// be scrolled and copied. Its text and its tooltip are always the whole path.

#include <QLineEdit>

namespace tallymill {

class PathBox final : public QLineEdit {
  Q_OBJECT

 public:
  explicit PathBox(const QString& text, QWidget* parent = nullptr);

  //! The text as shown out of focus: the whole text where it fits, else cut in the middle.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect textRect() const;
};

}  // namespace tallymill
