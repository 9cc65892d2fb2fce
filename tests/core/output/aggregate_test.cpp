// Sums per dyad and period: the match rules, where an event lands, single-precision order, the
// codes without a scale value, and the fast walk against the plain one.

#include "output/aggregate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output_fixtures.h"

namespace tallymill {
namespace {

using testing::accumulateDyads;
using testing::day;
using testing::dyadsOf;
using testing::eventsFrom;
using testing::HeldPlan;
using testing::referenceUnscaledNote;
using testing::referenceWalk;
using testing::scaleFrom;

//! The cells of one dyad, period by period.
std::vector<float> column(const AggregateTable& t, std::int32_t d) {
  std::vector<float> out;
  for (std::int32_t p = 0; p < t.periodCount; ++p) out.push_back(t.cell(p, d));
  return out;
}

PeriodCalendar oneDayCalendar(const EventTable& events) {
  const auto [lo, hi] = std::minmax_element(events.eventDates.begin(), events.eventDates.end());
  return buildPeriodCalendar(PeriodKind::kOneDay, DateValue::fromSerial(*lo), DateValue::fromSerial(*hi), 0);
}

TEST(Accumulate, MatchRulesAndTheWildcard) {
  // Codes are powers of two so that each cell shows exactly which events it took.
  const EventTable events = eventsFrom(
      "900105,USA,ISR,1\n"
      "900105,USA,EGY,2\n"
      "900105,EGY,ISR,3\n"
      "900105,usa,ISR,4\n"
      "900105,All,ISR,5\n"
      "900105,USA,All,6\n");
  const ScaleTable scale = scaleFrom("1,1\n2,2\n3,4\n4,8\n5,16\n6,32\n");
  struct Row {
    const char* src;
    const char* tgt;
    float sum;
    const char* why;
  };
  const Row rows[] = {
      {"USA", "ISR", 1, "both sides exact"},
      {"USA", "All", 1 + 2 + 32, "any target of USA, also one spelled All"},
      {"All", "ISR", 1 + 4 + 8 + 16, "any source towards ISR"},
      {"All", "All", 63, "every event"},
      {"usa", "ISR", 8, "case matters"},
      {"USA", "all", 0, "only All is the wildcard"},
      {"All", "EGY", 2, "a target that is also a source"},
      {"USA", "XXX", 0, "an actor no event names"},
      {"EGY", "USA", 0, "direction matters"},
  };
  DyadList dyads;
  for (const Row& r : rows) {
    dyads.dyadSources.emplace_back(r.src);
    dyads.dyadTargets.emplace_back(r.tgt);
  }
  const AggregateTable t = accumulateDyads(events, scale, dyads, oneDayCalendar(events));
  ASSERT_EQ(t.periodCount, 1);
  for (std::int32_t d = 0; d < dyads.dyadCount(); ++d) {
    SCOPED_TRACE(rows[d].why);
    EXPECT_EQ(t.cell(0, d), rows[d].sum) << rows[d].src << "--" << rows[d].tgt;
  }
}

TEST(Accumulate, EachEventLandsInThePeriodHoldingItsDate) {
  // Weekly periods from Tuesday 1993-01-05: starts 01-05, 01-12, 01-19, 01-26, ...
  const EventTable events = eventsFrom(
      "930105,A,B,1\n"   // on the first start
      "930111,A,B,2\n"   // the day before the second start
      "930112,A,B,4\n"   // on the second start
      "930126,A,B,8\n"   // after an empty week
      "930108,A,B,16\n"  // out of order: still its own week
      "930129,A,B,32\n");
  const ScaleTable scale = scaleFrom("1,1\n2,2\n4,4\n8,8\n16,16\n32,32\n");
  const DyadList dyads = dyadsOf({{"A", "B"}});
  // Tuesday to Friday: three Sundays between, so five weekly periods, the last one empty.
  const PeriodCalendar calendar = buildPeriodCalendar(PeriodKind::kOneWeek, day(1993, 1, 5), day(1993, 1, 29), 0);
  ASSERT_EQ(calendar.periodCount(), 5);
  const AggregateTable t = accumulateDyads(events, scale, dyads, calendar);
  EXPECT_EQ(column(t, 0), (std::vector<float>{1 + 2 + 16, 4, 0, 8 + 32, 0}));
}

TEST(Accumulate, OpenLastPeriodAndDatesBeforeTheFirstStart) {
  const EventTable events = eventsFrom("930101,A,B,1\n930301,A,B,2\n991231,A,B,4\n");
  const ScaleTable scale = scaleFrom("1,1\n2,2\n4,4\n");
  // A calendar handed in by hand: the first event lies before its first start, the last long
  // after its last start.
  PeriodCalendar calendar;
  calendar.periodStarts = {day(1993, 2, 1), day(1993, 3, 1)};
  const AggregateTable t = accumulateDyads(events, scale, dyadsOf({{"A", "B"}}), calendar);
  EXPECT_EQ(column(t, 0), (std::vector<float>{1, 2 + 4}));

  PeriodCalendar single;
  single.periodStarts = {day(1993, 1, 1)};
  EXPECT_EQ(column(accumulateDyads(events, scale, dyadsOf({{"A", "B"}}), single), 0), (std::vector<float>{7}));
}

TEST(Accumulate, SingleAdditionsInTableOrder) {
  // Twelve additions of 0.1 in single precision give 1.20000017, not the double sum rounded
  // once (1.20000005); and 1e8 followed by five ones stays 1e8 where five ones followed by 1e8
  // give 100000008.
  std::string text;
  for (int i = 0; i < 12; ++i) text += "930105,A,B,1\n";
  text += "930106,A,B,2\n";
  for (int i = 0; i < 5; ++i) text += "930106,A,B,3\n";
  for (int i = 0; i < 5; ++i) text += "930107,A,B,3\n";
  text += "930107,A,B,2\n";
  const EventTable events = eventsFrom(text);
  const ScaleTable scale = scaleFrom("1,0.1\n2,1e8\n3,1\n");
  const AggregateTable t = accumulateDyads(events, scale, dyadsOf({{"A", "B"}}), oneDayCalendar(events));
  EXPECT_EQ(t.cell(0, 0), 1.20000017f);
  EXPECT_NE(t.cell(0, 0), 1.20000005f);
  EXPECT_EQ(t.cell(1, 0), 100000000.0f);
  EXPECT_EQ(t.cell(2, 0), 100000008.0f);
}

TEST(Accumulate, CodesWithoutScaleValueAddZeroAndAreNamedOnce) {
  const EventTable events = eventsFrom(
      "930105,A,B,10\n"
      "930105,A,B,114\n"  // counted by A--B and A--All: one event
      "930105,A,C,114\n"
      "930105,A,C,130\n"
      "930105,A,C,x1\n"     // not a whole number
      "930105,C,D,999\n");  // not counted by any dyad
  const ScaleTable scale = scaleFrom("10,2.5\n");
  const DyadList dyads = dyadsOf({{"A", "B"}, {"A", "All"}});
  const HeldPlan planHeld(events, scale, dyads);
  const AccumulationPlan& plan = planHeld.plan;
  AggregateTable t;
  std::vector<std::int32_t> buffer;
  plan.accumulate(oneDayCalendar(events), t, buffer);
  EXPECT_EQ(t.cell(0, 0), 2.5f);
  EXPECT_EQ(t.cell(0, 1), 2.5f);
  EXPECT_EQ(plan.unscaledNote(), "4 Counted Events Have No Scale Value and Add 0.  Codes: 114 (2), 130 (1), x1 (1).");

  // With every event counted, the uncounted one shows too.
  const HeldPlan allHeld(events, scale, dyadsOf({{"All", "All"}}));
  const AccumulationPlan& all = allHeld.plan;
  EXPECT_EQ(all.unscaledNote(),
            "5 Counted Events Have No Scale Value and Add 0.  Codes: 114 (2), 130 (1), 999 (1), x1 (1).");

  EXPECT_EQ(HeldPlan(events, scale, dyadsOf({{"C", "B"}})).plan.unscaledNote(), std::nullopt);
  EXPECT_EQ(HeldPlan(events, scaleFrom("10,1\n114,1\n130,1\n999,1\n"), dyadsOf({{"C", "D"}})).plan.unscaledNote(),
            std::nullopt);
}

TEST(Accumulate, UnscaledNoteListsTenCodesThenTheRest) {
  // Codes 1..12 without value, code k on k events: most frequent first, ties by code.
  std::string text;
  for (int k = 1; k <= 12; ++k) {
    for (int i = 0; i < (k <= 2 ? 5 : k); ++i) text += "930105,A,B," + std::to_string(k) + "\n";
  }
  text += "930105,A,B,011\n";  // the same code as 11 when codes match by value
  const EventTable events = eventsFrom(text);
  const HeldPlan planHeld(events, scaleFrom("100,1\n"), dyadsOf({{"A", "B"}}));
  const AccumulationPlan& plan = planHeld.plan;
  EXPECT_EQ(plan.unscaledNote(),
            "86 Counted Events Have No Scale Value and Add 0.  Codes: 11 (12), 12 (12), 10 (10), 9 (9), 8 (8), "
            "7 (7), 6 (6), 1 (5), 2 (5), 5 (5) and 2 Other Codes.");
}

TEST(Accumulate, CodesMatchedBySpelling) {
  const EventTable events = eventsFrom("930105,A,B,010\n930105,A,B,10\n930105,A,B,0010\n");
  const ScaleTable scale = scaleFrom("010,1\n10,2\n");
  ASSERT_TRUE(scale.matchBySpelling);
  const HeldPlan planHeld(events, scale, dyadsOf({{"A", "B"}}));
  const AccumulationPlan& plan = planHeld.plan;
  AggregateTable t;
  std::vector<std::int32_t> buffer;
  plan.accumulate(oneDayCalendar(events), t, buffer);
  EXPECT_EQ(t.cell(0, 0), 3.0f);
  EXPECT_EQ(plan.unscaledNote(), "1 Counted Events Have No Scale Value and Add 0.  Codes: 0010 (1).");
}

TEST(Accumulate, OverflowRefusesTheTable) {
  const EventTable events = eventsFrom("930105,A,B,1\n930106,A,B,1\n930106,A,B,1\n930106,C,B,1\n");
  const ScaleTable scale = scaleFrom("1,3e38\n");
  const DyadList dyads = dyadsOf({{"C", "B"}, {"A", "B"}});
  const PeriodCalendar calendar = oneDayCalendar(events);
  const AggregateTable t = accumulateDyads(events, scale, dyads, calendar);
  EXPECT_TRUE(std::isinf(t.cell(1, 1)));
  EXPECT_EQ(statusLine(*overflowRefusal("/tmp/x.txt", t, calendar, dyads)),
            "/tmp/x.txt Not Created.  Sum Out of Single-Precision Range for A--B in Period 1/6/1993.");
  EXPECT_EQ(statusLine(*overflowRefusal("/tmp/x.txt",
                                        accumulateDyads(events, scale, dyads, PeriodCalendar{{day(1993, 1, 5)}}),
                                        PeriodCalendar{{day(1993, 1, 5)}}, dyads)),
            "/tmp/x.txt Not Created.  Sum Out of Single-Precision Range for A--B in Period 1/5/1993.");
}

// --- The fast walk against the plain one ------------------------------------------------------

struct RandomInputs {
  EventTable events;
  ScaleTable scale;
  DyadList dyads;
};

RandomInputs randomInputs(std::uint32_t seed, bool sortedDates) {
  std::mt19937 rng(seed);
  const std::vector<std::string> actors = {"USA", "ISR", "EGY", "IRQ", "IRN", "All", "usa", "UNO", "PAL", "SYR"};
  const std::vector<std::string> codes = {"10", "011", "11", "20", "21", "22", "95", "x7", "0", "300", "-4"};
  std::uniform_int_distribution<std::size_t> actor(0, actors.size() - 1), code(0, codes.size() - 1);
  std::uniform_int_distribution<int> offset(0, 900);
  std::vector<int> offsets(2000);
  for (int& o : offsets) o = offset(rng);
  if (sortedDates) std::sort(offsets.begin(), offsets.end());
  std::string text;
  for (const int o : offsets) {
    const CivilDate c = civilOf(addDays(dateFromParts(1993, 1, 5), o));
    char date[40];
    std::snprintf(date, sizeof date, "%02d%02d%02d", c.year % 100, c.month, c.day);
    text += std::string(date) + "," + actors[actor(rng)] + "," + actors[actor(rng)] + "," + codes[code(rng)] + "\n";
  }
  RandomInputs in;
  in.events = eventsFrom(text);
  // Values with many significant bits, so that any change of addition order shows.
  in.scale = scaleFrom("10,0.1\n11,-3.7\n20,1234.567\n21,1e-3\n22,-0.3333333\n95,77.7\n0,1e7\n");
  const std::vector<std::string> sides = {"USA", "ISR", "All", "IRQ", "usa", "XXX", "All"};
  std::uniform_int_distribution<std::size_t> side(0, sides.size() - 1);
  for (int d = 0; d < 14; ++d) addDyad(in.dyads, sides[side(rng)], sides[side(rng)]);
  addDyad(in.dyads, "All", "All");
  return in;
}

void expectBitEqual(const AggregateTable& fast, const AggregateTable& plain) {
  ASSERT_EQ(fast.periodCount, plain.periodCount);
  ASSERT_EQ(fast.dyadCount, plain.dyadCount);
  for (std::size_t i = 0; i < plain.cells.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.cells[i]), std::bit_cast<std::uint32_t>(plain.cells[i]))
        << "cell " << i << ": " << fast.cells[i] << " vs " << plain.cells[i];
  }
}

TEST(Accumulate, FastWalkEqualsThePlainWalkBitForBit) {
  const PeriodKind kinds[] = {PeriodKind::kOneDay,       PeriodKind::kTwoDays,  PeriodKind::kOneWeek,
                              PeriodKind::kTwoWeeks,     PeriodKind::kOneMonth, PeriodKind::kQuarterly,
                              PeriodKind::kSemiAnnually, PeriodKind::kYearly,   PeriodKind::kCustom};
  for (const bool sorted : {true, false}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (sorted ? " sorted" : " unsorted"));
      const RandomInputs in = randomInputs(seed, sorted);
      const HeldPlan planHeld(in.events, in.scale, in.dyads);
      const AccumulationPlan& plan = planHeld.plan;
      // The note on unscaled codes counts what every dyad counts, All--All beside the named ones.
      EXPECT_EQ(plan.unscaledNote(), referenceUnscaledNote(in.events, in.scale, in.dyads));
      const DyadList named = dyadsOf({{"USA", "ISR"}, {"All", "All"}});
      EXPECT_EQ(HeldPlan(in.events, in.scale, named).plan.unscaledNote(),
                referenceUnscaledNote(in.events, in.scale, named));
      const DateValue first = DateValue::fromSerial(plan.firstSerial());
      const DateValue last = DateValue::fromSerial(plan.lastSerial());
      AggregateTable fast;
      std::vector<std::int32_t> buffer;
      for (const PeriodKind kind : kinds) {
        SCOPED_TRACE(std::string(periodText(kind)));
        const PeriodCalendar calendar = buildPeriodCalendar(kind, first, last, 9);
        plan.accumulate(calendar, fast, buffer);
        expectBitEqual(fast, referenceWalk(in.events, in.scale, in.dyads, calendar));
      }
      const std::int64_t lengths[] = {1, 3, 7, 30, 901, 5000, 2, 4};
      for (const std::int64_t days : lengths) {
        SCOPED_TRACE(days);
        plan.accumulateNDays(days, fast, buffer);
        expectBitEqual(fast, referenceWalk(in.events, in.scale, in.dyads, buildNDayCalendar(first, last, days)));
      }
      // Several lengths filled in one pass give each length's own table.
      for (const std::size_t group : {std::size_t{3}, AccumulationPlan::kMaxGroup}) {
        std::vector<AggregateTable> tables(group);
        plan.accumulateNDays(lengths, group, tables.data(), buffer);
        for (std::size_t k = 0; k < group; ++k) {
          SCOPED_TRACE(::testing::Message() << "group of " << group << ", length " << lengths[k]);
          expectBitEqual(tables[k],
                         referenceWalk(in.events, in.scale, in.dyads, buildNDayCalendar(first, last, lengths[k])));
        }
      }
    }
  }
}

TEST(Accumulate, SpansOfThousandsOfYearsAndManyCodes) {
  // Eight-digit dates from year 1000 to 9999: longer spans than the day lookup covers for a
  // Range length, so those are placed by division.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> year(1000, 9999), month(1, 12), dayOfMonthDist(1, 28), actor(0, 2);
  const char* actors[] = {"A", "B", "C"};
  std::string text = "10000101,A,B,1\n99991231,B,A,2\n";
  for (int i = 0; i < 1500; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", year(rng), month(rng), dayOfMonthDist(rng));
    text += std::string(date) + "," + actors[actor(rng)] + "," + actors[actor(rng)] + "," + std::to_string(i) + "\n";
  }
  // Over a thousand distinct codes on top of the span: the walk then reads events by index.
  const EventTable events = eventsFrom(text);
  std::string scaleText;
  for (int i = 0; i < 1500; i += 2) scaleText += std::to_string(i) + "," + std::to_string(0.37 * i - 100) + "\n";
  const ScaleTable scale = scaleFrom(scaleText);
  const DyadList dyads = dyadsOf({{"A", "B"}, {"All", "A"}, {"B", "All"}, {"All", "All"}});
  const HeldPlan planHeld(events, scale, dyads);
  const AccumulationPlan& plan = planHeld.plan;
  const DateValue first = DateValue::fromSerial(plan.firstSerial()), last = DateValue::fromSerial(plan.lastSerial());
  AggregateTable fast;
  std::vector<std::int32_t> buffer;
  const std::int64_t lengths[] = {365, 1000, 4000000};
  std::vector<AggregateTable> tables(3);
  plan.accumulateNDays(lengths, 3, tables.data(), buffer);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(lengths[k]);
    expectBitEqual(tables[k], referenceWalk(events, scale, dyads, buildNDayCalendar(first, last, lengths[k])));
  }
  const PeriodCalendar yearly = buildPeriodCalendar(PeriodKind::kYearly, first, last, 0);
  plan.accumulate(yearly, fast, buffer);
  expectBitEqual(fast, referenceWalk(events, scale, dyads, yearly));
}

// --- A column of most of the entries, summed by several threads ---------------------------------

TEST(Accumulate, AHeavyColumnSummedByRangesOfRowsKeepsFileOrderInEveryCell) {
  // All--All holds every event, so its rows are shared out among threads. Weights of 2^24 and 1
  // make order show: 2^24 + 1 rounds back to 2^24 in single precision while 1 + 1 + 2^24 does
  // not, so a cell whose events are added out of file order (or split between threads and
  // joined) ends with another sum than the plain walk's. Over 2^20 events: in date order (pieces
  // of one range), in no order (walked by one thread), in date order but for a tail in no order
  // (pieces of every range, put in order), and with most events on one day.
  constexpr int kEvents = (1 << 20) + 4096;
  const char* codes[] = {"1", "2", "3"};  // 2^24, 1, -2^24
  const ScaleTable scale = scaleFrom("1,16777216\n2,1\n3,-16777216\n");
  enum class Order { kDates, kNone, kDatesThenNone, kOneDay };
  struct Case {
    Order order;
    const char* what;
  };
  const Case cases[] = {{Order::kDates, "date order"},
                        {Order::kNone, "no order"},
                        {Order::kDatesThenNone, "date order but the last eighth"},
                        {Order::kOneDay, "mostly one day"}};
  const DyadList dyads = dyadsOf({{"All", "All"}, {"A", "B"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> offset(0, 699), code(0, 2), actor(0, 3), oneDay(0, 9);
    std::vector<int> offsets(kEvents);
    for (int& o : offsets) o = c.order == Order::kOneDay && oneDay(rng) < 8 ? 350 : offset(rng);
    if (c.order == Order::kDates) std::sort(offsets.begin(), offsets.end());
    if (c.order == Order::kDatesThenNone) std::sort(offsets.begin(), offsets.end() - kEvents / 8);
    const char* actors[] = {"A", "B", "C", "D"};
    std::string text;
    text.reserve(static_cast<std::size_t>(kEvents) * 18);
    for (const int o : offsets) {
      const CivilDate date = civilOf(addDays(dateFromParts(1993, 1, 5), o));
      char line[64];
      std::snprintf(line, sizeof line, "%04d%02d%02d,%s,%s,%s\n", date.year, date.month, date.day, actors[actor(rng)],
                    actors[actor(rng)], codes[code(rng)]);
      text += line;
    }
    const EventTable events = eventsFrom(text);
    const HeldPlan planHeld(events, scale, dyads);
    const AccumulationPlan& plan = planHeld.plan;
    const DateValue first = DateValue::fromSerial(plan.firstSerial()), last = DateValue::fromSerial(plan.lastSerial());
    std::vector<std::int32_t> buffer;
    AggregateTable t;
    for (const PeriodKind kind : {PeriodKind::kOneDay, PeriodKind::kOneWeek}) {
      SCOPED_TRACE(std::string(periodText(kind)));
      const PeriodCalendar calendar = buildPeriodCalendar(kind, first, last, 0);
      const AggregateTable plain = referenceWalk(events, scale, dyads, calendar);
      plan.accumulate(calendar, t, buffer);
      expectBitEqual(t, plain);
      // A slice of rows: row 0 of the slice is period 20 of the whole table.
      plan.placeDays(calendar, buffer);
      plan.accumulateRows(buffer, 20, 50, t);
      ASSERT_EQ(t.periodCount, 50);
      for (std::int32_t p = 0; p < 50; ++p) {
        for (std::int32_t d = 0; d < 2; ++d) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(t.cell(p, d)), std::bit_cast<std::uint32_t>(plain.cell(p + 20, d)))
              << "period " << p + 20 << ", dyad " << d;
        }
      }
    }
    plan.accumulateNDays(3, t, buffer);
    expectBitEqual(t, referenceWalk(events, scale, dyads, buildNDayCalendar(first, last, 3)));
  }
}

// --- A breakdown by event class -----------------------------------------------------------------

//! Column c of each dyad's classes in `split` is bit for bit the table of the dyads alone over
//! the scale of class c's codes only: the other codes add 0, and single-precision additions of
//! one class keep their order.
void expectClassColumns(const AggregateTable& split, const std::vector<AggregateTable>& perClass) {
  const auto classes = static_cast<std::int32_t>(perClass.size());
  for (std::int32_t c = 0; c < classes; ++c) {
    const AggregateTable& one = perClass[static_cast<std::size_t>(c)];
    ASSERT_EQ(split.periodCount, one.periodCount);
    ASSERT_EQ(split.dyadCount, one.dyadCount * classes);
    for (std::int32_t p = 0; p < one.periodCount; ++p) {
      for (std::int32_t d = 0; d < one.dyadCount; ++d) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(split.cell(p, d * classes + c)),
                  std::bit_cast<std::uint32_t>(one.cell(p, d)))
            << "period " << p << ", dyad " << d << ", class " << c;
      }
    }
  }
}

TEST(Accumulate, ABreakdownSplitsEveryWalkByClass) {
  // Over 2^20 entries, so that the columns are walked on several threads: a few columns each on
  // its own, and over a thousand columns in runs straight into the table.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> offset(0, 400), actor(0, 1199), code(0, 5);
  const char* codes[] = {"01", "02", "11", "12", "21", "9"};
  std::string text;
  for (int i = 0; i < 600000; ++i) {
    const CivilDate c = civilOf(addDays(dateFromParts(1993, 1, 5), offset(rng)));
    char line[64];
    std::snprintf(line, sizeof line, "%02d%02d%02d,A%d,B,%s\n", c.year % 100, c.month, c.day, actor(rng),
                  codes[code(rng)]);
    text += line;
  }
  const EventTable events = eventsFrom(text);
  const std::string values[] = {"01,0.1\n02,-3.7\n", "11,1234.567\n12,1e-3\n", "21,-0.3333333\n"};
  std::string all = "9,77.7\n";
  for (const std::string& v : values) all += v;
  AnalysisOptions split;
  auto table = parseClassBytes("0*,low\n1*,middle\n2*,high\n", "classes.csv");
  ASSERT_TRUE(table);
  split.classes = std::make_shared<const EventClasses>(std::move(*table));

  DyadList many;
  addDyad(many, "All", "B");
  for (int a = 0; a < 1100; ++a) {
    char name[16];
    std::snprintf(name, sizeof name, "A%d", a);
    addDyad(many, name, "All");
  }
  for (const DyadList& dyads : {dyadsOf({{"All", "B"}, {"All", "All"}, {"A7", "B"}}), many}) {
    SCOPED_TRACE(dyads.dyadCount());
    const HeldPlan planHeld(events, scaleFrom(all), dyads, split);
    const AccumulationPlan& plan = planHeld.plan;
    ASSERT_EQ(plan.classNames(), (std::vector<std::string>{"low", "middle", "high"}));
    std::vector<std::unique_ptr<HeldPlan>> perClass;
    for (const std::string& v : values) perClass.push_back(std::make_unique<HeldPlan>(events, scaleFrom(v), dyads));
    const DateValue first = DateValue::fromSerial(plan.firstSerial()), last = DateValue::fromSerial(plan.lastSerial());
    std::vector<std::int32_t> buffer;
    const auto each = [&](auto fill) {
      std::vector<AggregateTable> tables(perClass.size());
      for (std::size_t c = 0; c < perClass.size(); ++c) fill(perClass[c]->plan, tables[c]);
      return tables;
    };
    const PeriodCalendar weekly = buildPeriodCalendar(PeriodKind::kOneWeek, first, last, 0);
    AggregateTable t;
    plan.accumulate(weekly, t, buffer);
    expectClassColumns(
        t, each([&](const AccumulationPlan& p, AggregateTable& out) { p.accumulate(weekly, out, buffer); }));
    // A slice of rows, and a group of lengths in one pass.
    plan.placeDays(weekly, buffer);
    plan.accumulateRows(buffer, 10, 7, t);
    std::vector<std::int32_t> places;
    expectClassColumns(t, each([&](const AccumulationPlan& p, AggregateTable& out) {
                         p.placeDays(weekly, places);
                         p.accumulateRows(places, 10, 7, out);
                       }));
    const std::int64_t lengths[] = {3, 10};
    std::vector<AggregateTable> grouped(2);
    plan.accumulateNDays(lengths, 2, grouped.data(), buffer);
    for (std::size_t k = 0; k < 2; ++k) {
      expectClassColumns(grouped[k], each([&](const AccumulationPlan& p, AggregateTable& out) {
                           p.accumulateNDays(lengths[k], out, buffer);
                         }));
    }
    // The cells with events are those of the whole table.
    SparseTable sparse;
    plan.accumulateSparse(weekly, sparse, buffer);
    plan.accumulate(weekly, t, buffer);
    std::size_t withEvents = 0;
    for (std::size_t i = 0; i < sparse.cells.size(); ++i) {
      const SparseCell& cell = sparse.cells[i];
      ASSERT_EQ(std::bit_cast<std::uint32_t>(cell.single),
                std::bit_cast<std::uint32_t>(t.cell(cell.period, cell.dyad)));
      if (i > 0) {
        const SparseCell& before = sparse.cells[i - 1];
        ASSERT_TRUE(before.period < cell.period || (before.period == cell.period && before.dyad < cell.dyad));
      }
      withEvents += cell.count;
    }
    // Code 9 is of no class: its events are in no cell, and the line names those the dyads count.
    std::vector<std::uint8_t> named(static_cast<std::size_t>(events.actors.actorCount()), 0);
    std::uint64_t everyEvent = 0;  // All--B and All--All count every event
    for (std::int32_t d = 0; d < dyads.dyadCount(); ++d) {
      const std::string& source = dyads.dyadSources[static_cast<std::size_t>(d)];
      if (source == "All") {
        ++everyEvent;
      } else if (events.actors.find(source) >= 0) {
        named[static_cast<std::size_t>(events.actors.find(source))] = 1;
      }
    }
    std::uint64_t classed = 0, nines = 0;
    for (std::size_t e = 0; e < events.eventCodes.size(); ++e) {
      const std::uint64_t lists = everyEvent + named[static_cast<std::size_t>(events.eventSources[e])];
      if (events.codes.spelling(events.eventCodes[e]) == "9") {
        nines += lists > 0 ? 1 : 0;
      } else {
        classed += lists;
      }
    }
    EXPECT_EQ(withEvents, classed);
    ASSERT_TRUE(plan.unclassedNote());
    EXPECT_EQ(*plan.unclassedNote(), std::to_string(nines) +
                                         " Counted Events Have No Class and Count in None.  Codes: 9 (" +
                                         std::to_string(nines) + ").");
  }
}

TEST(Accumulate, ASparseTableOfVeryManyClassesIsThatOfTheWholeTable) {
  // A thousand codes, each its own class, over 5,000 days: more cells per dyad than a run holds
  // at once, so that each dyad's entries are sorted into their cells.
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> offset(0, 4999), code(0, 999);
  std::string text = "930105,A,B,0\n";
  std::string scaleText;
  for (int c = 0; c < 1000; ++c) {
    char line[64];
    std::snprintf(line, sizeof line, "c%d,%.2f\n", c, 0.37 * c - 100);
    scaleText += line;
  }
  for (int i = 0; i < 20000; ++i) {
    const CivilDate c = civilOf(addDays(dateFromParts(1993, 1, 5), offset(rng)));
    char line[64];
    std::snprintf(line, sizeof line, "%04d%02d%02d,A,B,c%d\n", c.year, c.month, c.day, code(rng));
    text += line;
  }
  const EventTable events = eventsFrom(text);
  AnalysisOptions byCode;
  byCode.classes = std::make_shared<const EventClasses>(*classesNamed("code", {}));
  HeldPlan planHeld(events, scaleFrom(scaleText), dyadsOf({{"A", "B"}, {"All", "All"}}), byCode);
  AccumulationPlan& plan = planHeld.plan;
  plan.keepCounts();
  ASSERT_GT(plan.classNames().size() * 5000, AccumulationPlan::kSparseScratchCells);
  const PeriodCalendar daily = buildPeriodCalendar(PeriodKind::kOneDay, DateValue::fromSerial(plan.firstSerial()),
                                                   DateValue::fromSerial(plan.lastSerial()), 0);
  std::vector<std::int32_t> buffer;
  AggregateTable whole;
  plan.accumulate(daily, whole, buffer);
  SparseTable sparse;
  plan.accumulateSparse(daily, sparse, buffer);
  std::size_t withEvents = 0;
  for (const std::uint32_t n : whole.counts) withEvents += n > 0 ? 1 : 0;
  ASSERT_EQ(sparse.cells.size(), withEvents);
  for (std::size_t i = 0; i < sparse.cells.size(); ++i) {
    const SparseCell& cell = sparse.cells[i];
    const std::size_t at = whole.index(cell.period, cell.dyad);
    ASSERT_EQ(cell.count, whole.counts[at]);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(cell.single), std::bit_cast<std::uint32_t>(whole.cells[at]));
    if (i > 0) {
      const SparseCell& before = sparse.cells[i - 1];
      ASSERT_TRUE(before.period < cell.period || (before.period == cell.period && before.dyad < cell.dyad));
    }
  }
}

}  // namespace
}  // namespace tallymill
