#include "app/summary_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "chart/display_text.h"
#include "dyads/dyad_list.h"

namespace tallymill {

SummaryWindow::SummaryWindow(std::function<void(const std::string&, const std::string&)> addPair, QWidget* parent)
    : QWidget(parent, Qt::Window), addPair_(std::move(addPair)) {
  setObjectName(QStringLiteral("SummaryWindow"));
  setWindowTitle(QStringLiteral("Data Summary"));
  setAccessibleName(QStringLiteral("Data Summary"));
  resize(860, 540);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("txtSummary"));
  text_->setAccessibleName(QStringLiteral("Summary"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed(QStringLiteral("monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  text_->setFont(fixed);

  auto* pairsLabel = new QLabel(QStringLiteral("Most &Frequent Pairs"), this);
  pairList_ = new QListWidget(this);
  pairList_->setObjectName(QStringLiteral("lstSummaryPairs"));
  pairList_->setAccessibleName(QStringLiteral("Most Frequent Pairs"));
  pairsLabel->setBuddy(pairList_);
  add_ = new QPushButton(QStringLiteral("&Add Pair to Dyad List"), this);
  add_->setObjectName(QStringLiteral("cmdAddSummaryPair"));
  add_->setEnabled(false);
  auto* close = new QPushButton(QStringLiteral("&Close"), this);
  close->setObjectName(QStringLiteral("cmdCloseSummary"));

  auto* side = new QVBoxLayout;
  side->addWidget(pairsLabel);
  side->addWidget(pairList_, 1);
  side->addWidget(add_);
  side->addWidget(close);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(text_, 5);
  layout->addLayout(side, 2);

  connect(pairList_, &QListWidget::currentRowChanged, this, [this](int row) { add_->setEnabled(row >= 0); });
  connect(pairList_, &QListWidget::itemActivated, this, [this] { addChosenPair(); });
  connect(add_, &QPushButton::clicked, this, [this] { addChosenPair(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void SummaryWindow::showSummary(const EventSummary& summary) {
  text_->setPlainText(displayText(summaryText(summary)));
  pairList_->clear();
  pairs_.clear();
  for (const PairCount& p : summary.topPairs) {
    pairs_.emplace_back(p.source, p.target);
    pairList_->addItem(displayText(dyadLabel(p.source, p.target)) + QStringLiteral("  (%1)").arg(p.count));
  }
  add_->setEnabled(false);
}

void SummaryWindow::addChosenPair() {
  const int row = pairList_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= pairs_.size()) return;
  addPair_(pairs_[static_cast<std::size_t>(row)].first, pairs_[static_cast<std::size_t>(row)].second);
}

}  // namespace tallymill
