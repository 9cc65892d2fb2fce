#pragma once
// The window's controls as the handlers use them: list boxes that keep entries in insertion
// order, text boxes that only the system writes, and the status log, which is only appended to.

#include <QString>
#include <QStringList>

namespace tallymill {

enum class TextBoxId { kText1, kText2, kText3, kTxtCustom, kTxtRangeMin, kTxtRangeMax };
enum class ListBoxId { kLstSource, kLstTarget, kLstDirectedDyad, kLstAggPeriod };

class Controls {
 public:
  virtual ~Controls() = default;
  virtual void setText(TextBoxId box, const QString& text) = 0;
  virtual void clearList(ListBoxId list) = 0;
  virtual void appendEntries(ListBoxId list, const QStringList& entries) = 0;
  virtual void removeEntry(ListBoxId list, int position) = 0;
  virtual void appendStatus(const QString& line) = 0;

  void appendEntry(ListBoxId list, const QString& entry) { appendEntries(list, QStringList{entry}); }
};

}  // namespace tallymill
