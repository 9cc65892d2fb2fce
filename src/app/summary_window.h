#pragma once
// The Data Summary window: what the loaded events hold (the files, the rows, the dates, the
// most frequent actors and codes), as tallymill-cli inspect says it, and the most frequent
// pairs in a list from which a pair goes into the dyad list.

#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "summary/event_summary.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tallymill {

class SummaryWindow final : public QWidget {
  Q_OBJECT

 public:
  //! `addPair` is called with a pair's source and target when it is added to the dyad list.
  SummaryWindow(std::function<void(const std::string&, const std::string&)> addPair, QWidget* parent = nullptr);

  //! Shows `summary`, replacing what was shown.
  void showSummary(const EventSummary& summary);

 private:
  void addChosenPair();

  std::function<void(const std::string&, const std::string&)> addPair_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  QPlainTextEdit* text_ = nullptr;
  QListWidget* pairList_ = nullptr;
  QPushButton* add_ = nullptr;
};

}  // namespace tallymill
