#pragma once
// The import dialog of an event file that is not classic: the format detected from the first
// line (changeable), the actor level, where the weights come from, the columns of a file of
// named columns, whether rows that do not fit are skipped, and a preview of the first rows as
// a load with those choices reads them.
//
// The running program shows it through QtPlatform::askImportOptions; tests drive it directly.

#include <QDialog>

#include "app/platform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;

namespace tallymill {

class ImportDialog final : public QDialog {
  Q_OBJECT

 public:
  //! `question` must outlive the dialog.
  explicit ImportDialog(const ImportQuestion& question, QWidget* parent = nullptr);

  //! The options the controls say.
  EventReadOptions options() const;

  //! The weight column a format names by default: goldstein for GDELT and Phoenix, intensity
  //! for ICEWS and POLECAT, none for the others.
  static QString defaultWeightColumn(EventFormat format);

 private:
  //! Enables the controls that apply to the chosen format and redraws the preview.
  void refresh();

  const ImportQuestion& question_;
  QComboBox* format_ = nullptr;
  QComboBox* actors_ = nullptr;
  QRadioButton* scaleFile_ = nullptr;
  QRadioButton* weightColumn_ = nullptr;
  QLineEdit* weightColumnText_ = nullptr;
  QLineEdit* columns_ = nullptr;
  QComboBox* delimiter_ = nullptr;
  QComboBox* header_ = nullptr;
  QCheckBox* skipBadRows_ = nullptr;
  QTableWidget* preview_ = nullptr;
  QLabel* problem_ = nullptr;
};

}  // namespace tallymill
