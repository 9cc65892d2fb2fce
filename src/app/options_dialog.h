#pragma once
// The Options dialog: the date window, one event a day, the statistic, exact sums and calendar
// periods, each a control with its accessible name. It only shows and collects OptionsEntries;
// the handler checks them and keeps them in the AppState.

#include <QDialog>

#include "platform.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace tallymill {

class OptionsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit OptionsDialog(QWidget* parent = nullptr);

  void setEntries(const OptionsEntries& entries);
  OptionsEntries entries() const;

 private:
  //! Week Starts On matters only for calendar periods, Exact Sums only for a statistic of sums,
  //! Duplicate Key only for one event a day.
  void updateEnabled();

  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QCheckBox* oneADay_ = nullptr;
  QComboBox* statistic_ = nullptr;
  QCheckBox* exactSums_ = nullptr;
  QCheckBox* calendarPeriods_ = nullptr;
  QComboBox* weekStart_ = nullptr;
  QPlainTextEdit* rowFilters_ = nullptr;
  QComboBox* duplicateKey_ = nullptr;
};

}  // namespace tallymill
