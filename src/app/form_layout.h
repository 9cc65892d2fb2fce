#pragma once
// The layout of Form1. At its smallest size every control stands at its fixed place; when the
// form is larger, each control moves and stretches by set shares of the extra width and height,
// so the lists and the status log grow and nothing changes its order or overlaps.
//
// A share moves an edge: with 200 extra pixels of width, a control whose left edge takes a
// quarter and whose width a quarter moves 50 pixels right and grows 50 wider, so its right edge
// takes a half. Edges are rounded on their own, so two controls whose facing edges take shares
// in the same order never meet.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace tallymill {

//! The shares of the extra width (left, width) and height (top, height) a control takes.
struct FormGrowth {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

class FormLayout final : public QLayout {
 public:
  using Growth = FormGrowth;

  explicit FormLayout(QSize smallest, QWidget* parent = nullptr);
  ~FormLayout() override;

  //! Adds `control` (a child of the form) at `place` for the smallest size.
  void addControl(QWidget* control, const QRect& place, Growth growth = {});
  //! Where `place` goes at the form size `size`.
  QRect placeAt(const QRect& place, Growth growth, QSize size) const;

  void addItem(QLayoutItem* item) override;
  QSize sizeHint() const override { return smallest_; }
  QSize minimumSize() const override { return smallest_; }
  int count() const override { return static_cast<int>(entries_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    QRect place;
    Growth growth;
  };
  QList<Entry> entries_;
  QSize smallest_;
};

}  // namespace tallymill
