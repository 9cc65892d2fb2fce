#pragma once
// Small inputs for the output tests, written as the files a user would load, and the plain
// walk that the fast accumulation must equal bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "output/aggregate.h"
#include "output/held_lists.h"
#include "period/period_calendar.h"
#include "scale/scale_file.h"

namespace tallymill::testing {

inline DateValue day(std::int32_t y, std::int32_t m, std::int32_t d) { return dateFromParts(y, m, d); }

//! An event table from the text of an event file ("900105,USA,ISR,10\n...").
inline EventTable eventsFrom(const std::string& text) {
  auto table = parseEventBytes(text, "events.txt");
  EXPECT_TRUE(table) << statusLine(table.refusal());
  return table ? std::move(*table) : EventTable{};
}

//! A scale table from the text of a scale file ("10,1.5\n20,-2.5\n").
inline ScaleTable scaleFrom(const std::string& text) {
  auto load = parseScaleBytes(text, "scale.txt");
  EXPECT_TRUE(load) << statusLine(load.refusal());
  return load ? std::move(*load) : ScaleTable{};
}

//! The sums of `dyads` over `calendar` through the accumulation the tables use: a fresh table
//! (needs one event, one dyad, one period).
inline AggregateTable accumulateDyads(const EventTable& events, const ScaleTable& scale, const DyadList& dyads,
                                      const PeriodCalendar& calendar);

//! The plan of a table of events held whole, made the one way a run makes it: the events given
//! to the dyads' lists (with each day's counted events tallied), the plan made of those.
struct HeldPlan {
  HeldPlan(const EventTable& events, const ScaleTable& scale, const DyadList& dyads,
           const AnalysisOptions& options = {})
      : lists(listHeldEvents(events, dyads, options, true)), plan(lists, scale, options) {}
  HeldPlan(const HeldPlan&) = delete;
  HeldPlan& operator=(const HeldPlan&) = delete;
  StreamedEvents lists;
  AccumulationPlan plan;
};

inline AggregateTable accumulateDyads(const EventTable& events, const ScaleTable& scale, const DyadList& dyads,
                                      const PeriodCalendar& calendar) {
  const HeldPlan held(events, scale, dyads);
  AggregateTable table;
  std::vector<std::int32_t> buffer;
  held.plan.accumulate(calendar, table, buffer);
  return table;
}

inline DyadList dyadsOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  DyadList list;
  for (const auto& [s, t] : pairs) {
    list.dyadSources.emplace_back(s);
    list.dyadTargets.emplace_back(t);
  }
  return list;
}

//! The plain walk: every dyad looks at every event in table order, finds the event's period
//! from scratch, compares the actor texts and looks the code up in the scale table.
inline AggregateTable referenceWalk(const EventTable& events, const ScaleTable& scale, const DyadList& dyads,
                                    const PeriodCalendar& calendar) {
  AggregateTable table;
  table.periodCount = calendar.periodCount();
  table.dyadCount = dyads.dyadCount();
  table.cells.assign(static_cast<std::size_t>(table.periodCount * table.dyadCount), 0.0f);
  for (std::int32_t d = 0; d < dyads.dyadCount(); ++d) {
    const std::string& src = dyads.dyadSources[static_cast<std::size_t>(d)];
    const std::string& tgt = dyads.dyadTargets[static_cast<std::size_t>(d)];
    for (std::int32_t e = 0; e < events.eventCount(); ++e) {
      // The last period whose start is on or before the date; the first for an earlier date.
      const auto after = std::upper_bound(calendar.periodStarts.begin(), calendar.periodStarts.end(), events.dateOf(e));
      const auto p = static_cast<std::int32_t>(std::max<std::ptrdiff_t>(after - calendar.periodStarts.begin() - 1, 0));
      const bool anySource = src == "All";
      const bool anyTarget = tgt == "All";
      const bool matches = (anySource || events.sourceOf(e) == src) && (anyTarget || events.targetOf(e) == tgt);
      if (!matches) continue;
      const CodeId code = events.eventCodes[static_cast<std::size_t>(e)];
      const float value = scale.valueOf(events.codes.spelling(code), events.codes.value(code)).value_or(0.0f);
      float& cell = table.cells[static_cast<std::size_t>(p * table.dyadCount + d)];
      cell = cell + value;
    }
  }
  return table;
}

//! The line about counted events without a scale value, made the plain way: every event that
//! some dyad matches and whose code has no value is counted once, under its value where codes
//! match by value (the spelling met first names it) and under its spelling otherwise; most
//! frequent first, ties by value, then by spelling; ten shown.
inline std::optional<std::string> referenceUnscaledNote(const EventTable& events, const ScaleTable& scale,
                                                        const DyadList& dyads) {
  struct Group {
    std::optional<std::int32_t> value;
    std::string spelling;
    std::uint64_t count = 0;
  };
  std::vector<Group> groups;
  std::uint64_t total = 0;
  for (std::int32_t e = 0; e < events.eventCount(); ++e) {
    bool counted = false;
    for (std::int32_t d = 0; d < dyads.dyadCount() && !counted; ++d) {
      const std::string& src = dyads.dyadSources[static_cast<std::size_t>(d)];
      const std::string& tgt = dyads.dyadTargets[static_cast<std::size_t>(d)];
      counted = (src == "All" || events.sourceOf(e) == src) && (tgt == "All" || events.targetOf(e) == tgt);
    }
    const CodeId code = events.eventCodes[static_cast<std::size_t>(e)];
    if (!counted || scale.valueOf(events.codes.spelling(code), events.codes.value(code))) continue;
    ++total;
    const std::optional<std::int32_t> value = scale.matchBySpelling ? std::nullopt : events.codes.value(code);
    const std::string spelling(events.codes.spelling(code));
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return value ? g.value == value : (!g.value && g.spelling == spelling);
    });
    if (it == groups.end()) it = groups.insert(groups.end(), Group{value, spelling, 0});
    ++it->count;
  }
  if (total == 0) return std::nullopt;
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.value.has_value() != b.value.has_value()) return a.value.has_value();
    if (a.value) return *a.value < *b.value;
    return a.spelling < b.spelling;
  });
  std::string line = std::to_string(total) + " Counted Events Have No Scale Value and Add 0.  Codes: ";
  for (std::size_t g = 0; g < groups.size() && g < 10; ++g) {
    if (g > 0) line += ", ";
    line += groups[g].spelling.substr(0, 40) + " (" + std::to_string(groups[g].count) + ")";
  }
  if (groups.size() > 10) line += " and " + std::to_string(groups.size() - 10) + " Other Codes";
  return line + ".";
}

struct RandomEventsForRange {
  EventTable events;
};

//! A few thousand events over three years among four actors, codes 1 to 3 and one unlisted.
inline RandomEventsForRange randomEventsForRange(std::uint32_t seed = 11) {
  std::uint32_t x = seed;
  const auto next = [&x](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  const char* actors[] = {"A", "B", "C", "D"};
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    const CivilDate c = civilOf(addDays(dateFromParts(1996, 2, 27), static_cast<std::int32_t>(next(1100))));
    char date[40];
    std::snprintf(date, sizeof date, "%02d%02d%02d", c.year % 100, c.month, c.day);
    text +=
        std::string(date) + "," + actors[next(4)] + "," + actors[next(4)] + "," + std::to_string(next(4) + 1) + "\n";
  }
  return {eventsFrom(text)};
}

}  // namespace tallymill::testing
