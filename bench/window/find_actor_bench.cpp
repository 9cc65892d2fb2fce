// Google Benchmark of the actor filter fields: one key typed into "Find Source" over 50,000
// actors in the real Form1, until the list is laid out and painted again. Each iteration is one
// key of a cycle that types a query and takes it back with Backspace, so narrowing, widening
// and emptying the field all count:
//
//   find_actor_bench [--benchmark_filter=...]      # QT_QPA_PLATFORM=offscreen unless set
//
// The target is under a tenth of a second a key. BM_FilterModelOnly times the list model's
// filter alone, without the view.

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <string>

#include "app/form1.h"
#include "app/pick_list.h"

namespace {

// An answerless platform: the benchmark opens no dialog.
class SilentPlatform final : public tallymill::Platform {
 public:
  QString showOpenDialog(tallymill::FileDialogId) override { return {}; }
  QString showSaveDialog(tallymill::FileDialogId) override { return {}; }
  QString prompt(const QString&, const QString&, const QString&) override { return {}; }
  std::optional<tallymill::OptionsEntries> askOptions(const tallymill::OptionsEntries&,
                                                      const tallymill::OptionsCheck&) override {
    return {};
  }
  void runLongWork(const QString&, const tallymill::Progress&, const std::function<void()>& work) override { work(); }
  void exitProgram() override {}
};

// 50,000 distinct actor names in byte order, as the roster lists them: a sector and a country
// of a few syllables, as in the large coded sets ("Government (Borumaland)").
QStringList actorNames(int count) {
  const char* sectors[] = {"Government", "Military", "Citizen", "Police", "Rebel", "Business", "Media", "Party"};
  const char* syllables[] = {"bo", "ru", "ma", "ka", "li", "ne", "sta", "ti", "qu", "zen", "dor", "ia"};
  std::uint32_t seed = 42;
  QStringList names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string country;
    for (std::uint32_t k = 0, n = 2 + (seed >> 28) % 3; k < n; ++k) country += syllables[(seed >> (4 * k)) % 12];
    country[0] = static_cast<char>(country[0] - 'a' + 'A');
    names.append(QStringLiteral("%1 (%2) %3")
                     .arg(QLatin1String(sectors[(seed >> 12) % 8]), QString::fromStdString(country))
                     .arg(i));
  }
  names.sort();
  names.prepend(QStringLiteral("All"));
  return names;
}

constexpr int kActors = 50000;
// The keys of one cycle: a query typed, then taken back.
const QString kTyped = QStringLiteral("ruma");

void BM_FindSourceKey(benchmark::State& state) {
  SilentPlatform platform;
  tallymill::Form1 window(platform);
  window.appendEntries(tallymill::ListBoxId::kLstSource, actorNames(kActors));
  window.resize(1280, 900);
  window.show();
  auto* find = window.findChild<QLineEdit*>(QStringLiteral("txtFindSource"));
  auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("lstSource"));
  QCoreApplication::processEvents();
  qsizetype step = 0;
  for (auto _ : state) {
    const qsizetype at = step++ % (2 * kTyped.size());
    if (at < kTyped.size()) {
      QTest::keyClick(find, kTyped[at].toLatin1());
    } else {
      QTest::keyClick(find, Qt::Key_Backspace);
    }
    // Lay the list out and paint it, as the next frame would.
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    benchmark::DoNotOptimize(list->model()->rowCount());
  }
  state.counters["shown_rows"] = list->model()->rowCount();
}
BENCHMARK(BM_FindSourceKey)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FilterModelOnly(benchmark::State& state) {
  tallymill::PickListModel model;
  model.setKeepsFirst(true);
  model.append(actorNames(kActors));
  qsizetype step = 0;
  for (auto _ : state) {
    model.setFilterText(kTyped.left(step++ % (kTyped.size() + 1)));
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_FilterModelOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
