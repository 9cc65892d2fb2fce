#pragma once
// The Options dialog: the date window, one event a day, the statistic, exact sums, calendar
// periods, undirected dyads, and the table's layout, dates, fill, panel, total column and
// provenance record, each a control with its accessible name. It only shows and collects OptionsEntries;
// the handler checks them and keeps them in the AppState.

#include <QDialog>

#include "platform.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tallymill {

class OptionsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit OptionsDialog(QWidget* parent = nullptr);

  void setEntries(const OptionsEntries& entries);
  OptionsEntries entries() const;

 private:
  //! Week Starts On matters only for calendar periods, Exact Sums only for a statistic of sums,
  //! Dates only for the wide layout, Fill and Panel only for the long one.
  void updateEnabled();

  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QCheckBox* oneADay_ = nullptr;
  QComboBox* statistic_ = nullptr;
  QCheckBox* exactSums_ = nullptr;
  QCheckBox* calendarPeriods_ = nullptr;
  QComboBox* weekStart_ = nullptr;
  QCheckBox* undirected_ = nullptr;
  QComboBox* layout_ = nullptr;
  QComboBox* dates_ = nullptr;
  QComboBox* fill_ = nullptr;
  QComboBox* panel_ = nullptr;
  QCheckBox* totalEvents_ = nullptr;
  QCheckBox* record_ = nullptr;
};

}  // namespace tallymill
