#pragma once
// The Options dialog: the date window, one event a day with its duplicate key, the statistic,
// exact sums, calendar periods, row filters, the breakdown by event class, undirected dyads, and the table's layout,
// dates, fill, panel, total column and provenance record, each a control with its accessible name. It only shows and
// collects OptionsEntries; the handler checks them and keeps them in the AppState. OK asks the handler's check first:
// on a problem the dialog stays open as the user left it, the entry at fault marked (its "invalid" property set, drawn
// with a red frame, the focus in it) and the problem shown below the entries.

#include <QDialog>

#include "app/platform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tallymill {

class OptionsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit OptionsDialog(QWidget* parent = nullptr);

  void setEntries(const OptionsEntries& entries);
  OptionsEntries entries() const;
  //! The check OK makes before the dialog closes; none closes it at once.
  void setCheck(OptionsCheck check) { check_ = std::move(check); }

  //! OK: closes the dialog when the check finds no problem, else marks the entry at fault.
  void accept() override;

 private:
  // The entries, made in three groups: which events count and how they add; the breakdown;
  // the table's layout and what goes beside it.
  void makeCountingEntries();
  void makeBreakdownEntries();
  void makeTableEntries();
  //! A check box whose text is also its accessible name.
  QCheckBox* checkBox(const char* objectName, const QString& text, const QString& tip);
  QComboBox* comboBox(const char* objectName, const QString& accessibleName, const QStringList& items);

  //! Marks `box` as at fault, or not.
  void mark(QWidget* box, bool atFault);

  //! Week Starts On matters only for calendar periods, Exact Sums only for a statistic of sums,
  //! Duplicate Key only for one event a day, Dates only for the wide layout, Fill and Panel only
  //! for the long one, Class Table File only for a breakdown from a file.
  void updateEnabled();

  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QCheckBox* oneADay_ = nullptr;
  QComboBox* statistic_ = nullptr;
  QCheckBox* exactSums_ = nullptr;
  QCheckBox* calendarPeriods_ = nullptr;
  QComboBox* weekStart_ = nullptr;
  QLabel* problem_ = nullptr;
  OptionsCheck check_;
  QPlainTextEdit* rowFilters_ = nullptr;
  QComboBox* duplicateKey_ = nullptr;
  QCheckBox* undirected_ = nullptr;
  QComboBox* layout_ = nullptr;
  QComboBox* dates_ = nullptr;
  QComboBox* fill_ = nullptr;
  QComboBox* panel_ = nullptr;
  QCheckBox* totalEvents_ = nullptr;
  QCheckBox* record_ = nullptr;
  QComboBox* breakdown_ = nullptr;
  QLineEdit* classFile_ = nullptr;
  QLineEdit* classColumn_ = nullptr;
  QPushButton* browseClasses_ = nullptr;
};

}  // namespace tallymill
