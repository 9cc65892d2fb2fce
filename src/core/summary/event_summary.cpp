#include "summary/event_summary.h"

#include <algorithm>
#include <climits>
#include <new>

#include "common/text_pool.h"
#include "events/event_formats.h"

namespace tallymill {
namespace {

//! Counts per (source, target) pair of run ids, packed into one 64-bit key.
class PairCounts {
 public:
  explicit PairCounts(std::uint64_t seed) : seed_(seed), keys_(1024, kEmpty), counts_(1024, 0) {}

  void add(std::uint64_t key, std::uint64_t n) {
    if ((size_ + 1) * 3 > keys_.size() * 2) grow();
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
      if (keys_[i] == key) {
        counts_[i] += n;
        return;
      }
      if (keys_[i] == kEmpty) {
        keys_[i] = key;
        counts_[i] = n;
        ++size_;
        return;
      }
    }
  }
  std::size_t size() const noexcept { return size_; }
  template <class Visit>
  void forEach(Visit visit) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] != kEmpty) visit(keys_[i], counts_[i]);
    }
  }

 private:
  // Actor ids are below 2^31, so no pair's key has every bit set.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>(mixBits(key ^ seed_)) & (keys_.size() - 1);
  }
  void grow() {
    std::vector<std::uint64_t> oldKeys(keys_.size() * 2, kEmpty);
    std::vector<std::uint64_t> oldCounts(oldKeys.size(), 0);
    oldKeys.swap(keys_);
    oldCounts.swap(counts_);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t j = 0; j < oldKeys.size(); ++j) {
      if (oldKeys[j] == kEmpty) continue;
      std::size_t i = slotOf(oldKeys[j]);
      while (keys_[i] != kEmpty) i = (i + 1) & mask;
      keys_[i] = oldKeys[j];
      counts_[i] = oldCounts[j];
    }
  }

  std::uint64_t seed_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint64_t> counts_;
  std::size_t size_ = 0;
};

std::uint64_t pairKey(std::int32_t source, std::int32_t target) {
  return (std::uint64_t{static_cast<std::uint32_t>(source)} << 32) | static_cast<std::uint32_t>(target);
}

//! What one block's events add, worked out on the block's worker with the block's own ids.
struct BlockTally final : PreparedBlock {
  std::uint64_t rows = 0, counted = 0, outside = 0, withoutActor = 0, withoutSource = 0, withoutTarget = 0;
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;    // of the events read
  std::int32_t clo = INT32_MAX, chi = INT32_MIN;  // of the events counted
  std::vector<std::uint64_t> asSource, asTarget;  // per actor of the block
  std::vector<std::uint64_t> perCode;             // per code of the block
  std::vector<std::uint64_t> pairs;               // the counted pairs' keys, sorted
};

//! The tally of events [begin, end) of `block`.
std::unique_ptr<BlockTally> tallyOf(const EventTable& block, std::size_t begin, std::size_t end, std::int32_t from,
                                    std::int32_t to) {
  auto t = std::make_unique<BlockTally>();
  t->rows = end - begin;
  t->asSource.assign(static_cast<std::size_t>(block.actors.actorCount()), 0);
  t->asTarget.assign(t->asSource.size(), 0);
  t->perCode.assign(static_cast<std::size_t>(block.codes.size()), 0);
  t->pairs.reserve(end - begin);
  for (std::size_t e = begin; e < end; ++e) {
    const std::int32_t date = block.eventDates[e];
    const ActorId s = block.eventSources[e];
    const ActorId g = block.eventTargets[e];
    t->lo = std::min(t->lo, date);
    t->hi = std::max(t->hi, date);
    t->withoutActor += s == kNoActor || g == kNoActor;
    if (date < from || date > to) {
      ++t->outside;
      continue;
    }
    ++t->counted;
    t->clo = std::min(t->clo, date);
    t->chi = std::max(t->chi, date);
    ++t->perCode[static_cast<std::size_t>(block.eventCodes[e])];
    if (s == kNoActor) {
      ++t->withoutSource;
    } else {
      ++t->asSource[static_cast<std::size_t>(s)];
    }
    if (g == kNoActor) {
      ++t->withoutTarget;
    } else {
      ++t->asTarget[static_cast<std::size_t>(g)];
    }
    if (s != kNoActor && g != kNoActor) t->pairs.push_back(pairKey(s, g));
  }
  std::sort(t->pairs.begin(), t->pairs.end());
  return t;
}

class SummarySink final : public EventSink {
 public:
  SummarySink(const SummaryOptions& options, std::uint64_t seed)
      : from_(options.from ? options.from->serial() : INT32_MIN),
        to_(options.to ? options.to->serial() : INT32_MAX),
        actors_(seed),
        codes_(seed),
        pairs_(seed) {}

  std::unique_ptr<PreparedBlock> prepare(const EventTable& block) const override {
    return tallyOf(block, 0, block.eventDates.size(), from_, to_);
  }
  void take(const EventTable& block, std::uint64_t bytes) override {
    const std::unique_ptr<BlockTally> tally = tallyOf(block, 0, block.eventDates.size(), from_, to_);
    takePrepared(block, bytes, tally.get());
  }
  //! Events [begin, end) of a table read whole, as one more block.
  void takePart(const EventTable& table, std::size_t begin, std::size_t end) {
    adopt(table, *tallyOf(table, begin, end, from_, to_));
  }
  void takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) override {
    auto* t = dynamic_cast<BlockTally*>(prepared);
    if (t == nullptr) return take(block, bytes);
    adopt(block, *t);
  }
  void endFile() override {
    files_.push_back(file_);
    file_ = FileSummary{};
  }

  EventSummary finish(const SummaryOptions& options) const;

 private:
  void adopt(const EventTable& block, const BlockTally& t) {
    if (file_.rows == 0) file_.firstSerial = t.lo, file_.lastSerial = t.hi;
    file_.firstSerial = std::min(file_.firstSerial, t.lo);
    file_.lastSerial = std::max(file_.lastSerial, t.hi);
    file_.rows += t.rows;
    file_.outsideWindow += t.outside;
    file_.withoutActor += t.withoutActor;
    if (t.counted > 0) {
      countedFirst_ = counted_ == 0 ? t.clo : std::min(countedFirst_, t.clo);
      countedLast_ = counted_ == 0 ? t.chi : std::max(countedLast_, t.chi);
      counted_ += t.counted;
    }
    withoutSource_ += t.withoutSource;
    withoutTarget_ += t.withoutTarget;
    // The block's actors that counted events name, in the run's ids.
    ids_.assign(t.asSource.size(), -1);
    for (std::size_t a = 0; a < t.asSource.size(); ++a) {
      if (t.asSource[a] == 0 && t.asTarget[a] == 0) continue;
      const std::int32_t id = actors_.intern(block.actors.at(static_cast<ActorId>(a)));
      if (static_cast<std::size_t>(id) == asSource_.size()) asSource_.push_back(0), asTarget_.push_back(0);
      asSource_[static_cast<std::size_t>(id)] += t.asSource[a];
      asTarget_[static_cast<std::size_t>(id)] += t.asTarget[a];
      ids_[a] = id;
    }
    for (std::size_t c = 0; c < t.perCode.size(); ++c) {
      if (t.perCode[c] == 0) continue;
      const auto code = static_cast<CodeId>(c);
      const std::int32_t id = codes_.intern(block.codes.spelling(code));
      if (static_cast<std::size_t>(id) == perCode_.size())
        perCode_.push_back(0), codeValues_.push_back(block.codes.value(code));
      perCode_[static_cast<std::size_t>(id)] += t.perCode[c];
    }
    for (std::size_t i = 0; i < t.pairs.size();) {
      std::size_t j = i + 1;
      while (j < t.pairs.size() && t.pairs[j] == t.pairs[i]) ++j;
      const auto s = static_cast<std::size_t>(t.pairs[i] >> 32);
      const auto g = static_cast<std::size_t>(t.pairs[i] & 0xFFFFFFFFU);
      pairs_.add(pairKey(ids_[s], ids_[g]), j - i);
      i = j;
    }
  }

  std::int32_t from_, to_;
  FileSummary file_;
  std::vector<FileSummary> files_;
  std::uint64_t counted_ = 0, withoutSource_ = 0, withoutTarget_ = 0;
  std::int32_t countedFirst_ = 0, countedLast_ = 0;
  Interner actors_;
  std::vector<std::uint64_t> asSource_, asTarget_;
  Interner codes_;
  std::vector<std::uint64_t> perCode_;
  std::vector<std::optional<std::int32_t>> codeValues_;
  PairCounts pairs_;
  std::vector<std::int32_t> ids_;
};

//! The `top` entries of `ids` with the highest count, equal counts by `before`.
template <class Count, class Before>
std::vector<std::size_t> topOf(std::size_t n, std::size_t top, Count count, Before before) {
  std::vector<std::size_t> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (count(i) > 0) ids.push_back(i);
  }
  const std::size_t k = std::min(top, ids.size());
  const auto order = [&](std::size_t a, std::size_t b) {
    const std::uint64_t ca = count(a), cb = count(b);
    return ca != cb ? ca > cb : before(a, b);
  };
  std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(k), ids.end(), order);
  ids.resize(k);
  return ids;
}

EventSummary SummarySink::finish(const SummaryOptions& options) const {
  EventSummary out;
  out.files = files_;
  for (const FileSummary& f : files_) out.rows += f.rows;
  out.counted = counted_;
  out.countedFirst = countedFirst_;
  out.countedLast = countedLast_;
  out.withoutSource = withoutSource_;
  out.withoutTarget = withoutTarget_;
  out.actors = asSource_.size();
  out.codes = perCode_.size();
  out.pairs = pairs_.size();
  const TextPool& actorNames = actors_.pool();
  const TextPool& codeNames = codes_.pool();
  const auto actorBefore = [&](std::size_t a, std::size_t b) {
    return actorNames.at(static_cast<std::int32_t>(a)) < actorNames.at(static_cast<std::int32_t>(b));
  };
  const auto codeBefore = [&](std::size_t a, std::size_t b) {
    return codeNames.at(static_cast<std::int32_t>(a)) < codeNames.at(static_cast<std::int32_t>(b));
  };
  const std::size_t n = asSource_.size();
  for (const std::size_t a : topOf(
           n, options.top, [&](std::size_t i) { return asSource_[i]; }, actorBefore)) {
    out.topSources.push_back({std::string(actorNames.at(static_cast<std::int32_t>(a))), asSource_[a]});
  }
  for (const std::size_t a : topOf(
           n, options.top, [&](std::size_t i) { return asTarget_[i]; }, actorBefore)) {
    out.topTargets.push_back({std::string(actorNames.at(static_cast<std::int32_t>(a))), asTarget_[a]});
  }
  const auto perCode = [&](std::size_t i) { return perCode_[i]; };
  for (const std::size_t c : topOf(perCode_.size(), options.top, perCode, codeBefore)) {
    out.topCodes.push_back({std::string(codeNames.at(static_cast<std::int32_t>(c))), perCode_[c]});
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  pairs.reserve(pairs_.size());
  pairs_.forEach([&](std::uint64_t key, std::uint64_t count) { pairs.emplace_back(key, count); });
  const auto pairBefore = [&](std::size_t a, std::size_t b) {
    const auto name = [&](std::uint64_t key, int shift) {
      return actorNames.at(static_cast<std::int32_t>((key >> shift) & 0xFFFFFFFFU));
    };
    const std::uint64_t ka = pairs[a].first, kb = pairs[b].first;
    const int bySource = name(ka, 32).compare(name(kb, 32));
    return bySource != 0 ? bySource < 0 : name(ka, 0) < name(kb, 0);
  };
  for (const std::size_t p : topOf(
           pairs.size(), options.top, [&](std::size_t i) { return pairs[i].second; }, pairBefore)) {
    const std::uint64_t key = pairs[p].first;
    out.topPairs.push_back({std::string(actorNames.at(static_cast<std::int32_t>(key >> 32))),
                            std::string(actorNames.at(static_cast<std::int32_t>(key & 0xFFFFFFFFU))), pairs[p].second});
  }
  if (options.everyActor) {
    std::vector<std::size_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = i;
    std::sort(ids.begin(), ids.end(), actorBefore);
    out.everyActor.reserve(n);
    for (const std::size_t a : ids) {
      out.everyActor.push_back({std::string(actorNames.at(static_cast<std::int32_t>(a))), asSource_[a], asTarget_[a]});
    }
  }
  if (options.scale != nullptr) {
    const ScaleTable& scale = *options.scale;
    const auto unscaled = [&](std::size_t i) {
      return scale.valueOf(codeNames.at(static_cast<std::int32_t>(i)), codeValues_[i]) ? 0 : perCode_[i];
    };
    out.unscaledCodes.emplace();
    for (const std::size_t c : topOf(perCode_.size(), perCode_.size(), unscaled, codeBefore)) {
      out.unscaledCodes->push_back({std::string(codeNames.at(static_cast<std::int32_t>(c))), perCode_[c]});
    }
  }
  return out;
}

// Text for a reader: a tab, a line break or a backslash inside a name is written as \t, \n, \r
// or \\, so that each entry stays one line with its fields apart.
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

std::string isoOf(std::int32_t serial) { return isoDateText(DateValue::fromSerial(serial)); }

void appendRow(std::string& out, std::string_view label, std::string_view value) {
  out += "  ";
  out += label;
  out.append(label.size() < 30 ? 30 - label.size() : 1, ' ');
  out += value;
  out += '\n';
}

template <class Entry, class Name>
void appendList(std::string& out, std::string_view title, const std::vector<Entry>& entries, std::uint64_t of,
                Name name) {
  out += '\n';
  out += title;
  out += " (" + std::to_string(entries.size()) + " of " + std::to_string(of) + ")\n";
  for (const Entry& e : entries) {
    const std::string count = std::to_string(e.count);
    out.append(count.size() < 10 ? 10 - count.size() : 0, ' ');
    out += count;
    out += "  ";
    name(e);
    out += '\n';
  }
}

// JSON text: quotes, backslashes and control bytes escaped; bytes that are not UTF-8 become
// U+FFFD, so that the object is always valid JSON whatever a file's names hold.
void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence that starts here, or 0.
    std::size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    }
    bool good = len != 0 && i + len <= n;
    for (std::size_t k = 1; good && k < len; ++k) good = (p[i + k] & 0xC0) == 0x80;
    if (good && len == 3) {
      good = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
    } else if (good && len == 4) {
      good = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
    }
    if (good) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

template <class Entry, class Fields>
void appendJsonList(std::string& out, std::string_view key, const std::vector<Entry>& entries, Fields fields) {
  out += ",\n  ";
  appendJsonString(out, key);
  out += ": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += i == 0 ? "\n    {" : ",\n    {";
    fields(entries[i]);
    out += '}';
  }
  out += entries.empty() ? "]" : "\n  ]";
}

}  // namespace

Result<EventSummary> summarizeEvents(const std::vector<EventInput>& inputs, const EventReadOptions& read,
                                     const SummaryOptions& options, Progress* progress, const std::atomic<bool>* stop) {
  const std::uint64_t seed = read.hashSeed != 0 ? read.hashSeed : processHashSeed();
  try {
    SummarySink sink(options, seed);
    Result<EventsRead> done = streamEventInputs(inputs, read, sink, progress, stop);
    if (!done) return done.refusal();
    EventSummary summary = sink.finish(options);
    for (std::size_t f = 0; f < summary.files.size() && f < done->files.size(); ++f) {
      summary.files[f].name = done->files[f].name;
      summary.files[f].skipped = done->files[f].skipped.count;
      summary.files[f].filtered = done->files[f].filtered;
      summary.files[f].format = done->files[f].format;
    }
    summary.filtering = done->filtering;
    return summary;
  } catch (const std::bad_alloc&) {
    return Refusal::unreadable(InputFile::kEvents, inputs.empty() ? "" : inputs.back().path, "Not Enough Memory");
  }
}

EventSummary summarizeTable(const EventTable& events, std::string name, EventFormat format,
                            const SummaryOptions& options, std::size_t sliceEvents) {
  SummarySink sink(options, processHashSeed());
  const std::size_t slice = std::max<std::size_t>(sliceEvents, 1);
  const std::size_t n = events.eventDates.size();
  for (std::size_t begin = 0; begin < n; begin += slice) sink.takePart(events, begin, std::min(n, begin + slice));
  sink.endFile();
  EventSummary summary = sink.finish(options);
  summary.files.front().name = std::move(name);
  summary.files.front().format = format;
  return summary;
}

std::string summaryText(const EventSummary& s) {
  std::string out;
  for (const FileSummary& f : s.files) {
    appendEscaped(out, f.name);
    out += '\n';
    appendRow(out, "format", formatTitle(f.format));
    appendRow(out, "rows read", std::to_string(f.rows));
    appendRow(out, "rows skipped", std::to_string(f.skipped));
    if (s.filtering) appendRow(out, "left out by the filters", std::to_string(f.filtered));
    appendRow(out, "outside the date window", std::to_string(f.outsideWindow));
    appendRow(out, "dates", f.rows == 0 ? "none" : isoOf(f.firstSerial) + " to " + isoOf(f.lastSerial));
    appendRow(out, "without a source or target", std::to_string(f.withoutActor));
  }
  out += "all files\n";
  appendRow(out, "events counted", std::to_string(s.counted));
  appendRow(out, "dates", s.counted == 0 ? "none" : isoOf(s.countedFirst) + " to " + isoOf(s.countedLast));
  appendRow(out, "without a source", std::to_string(s.withoutSource));
  appendRow(out, "without a target", std::to_string(s.withoutTarget));
  appendRow(out, "distinct actors", std::to_string(s.actors));
  appendRow(out, "distinct codes", std::to_string(s.codes));
  appendRow(out, "distinct pairs", std::to_string(s.pairs));
  const auto plain = [&](const NameCount& e) { appendEscaped(out, e.name); };
  appendList(out, "most frequent sources", s.topSources, s.actors, plain);
  appendList(out, "most frequent targets", s.topTargets, s.actors, plain);
  appendList(out, "most frequent pairs", s.topPairs, s.pairs, [&](const PairCount& e) {
    appendEscaped(out, e.source);
    out += "--";
    appendEscaped(out, e.target);
  });
  appendList(out, "most frequent codes", s.topCodes, s.codes, plain);
  if (s.unscaledCodes) {
    appendList(out, "codes without a scale value", *s.unscaledCodes, s.unscaledCodes->size(), plain);
  }
  return out;
}

std::string summaryJson(const EventSummary& s) {
  std::string out = "{\n  \"files\": [";
  const auto number = [&](std::string_view key, std::uint64_t n) {
    appendJsonString(out, key);
    out += ": " + std::to_string(n);
  };
  const auto text = [&](std::string_view key, std::string_view value) {
    appendJsonString(out, key);
    out += ": ";
    appendJsonString(out, value);
  };
  const auto dates = [&](bool any, std::int32_t first, std::int32_t last) {
    if (!any) {
      out += "\"first\": null, \"last\": null";
      return;
    }
    text("first", isoOf(first));
    out += ", ";
    text("last", isoOf(last));
  };
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const FileSummary& f = s.files[i];
    out += i == 0 ? "\n    {" : ",\n    {";
    text("name", f.name);
    out += ", ";
    text("format", formatName(f.format));
    out += ", ";
    number("rows", f.rows);
    out += ", ";
    number("skipped", f.skipped);
    out += ", ";
    number("filtered", f.filtered);
    out += ", ";
    number("outsideWindow", f.outsideWindow);
    out += ", ";
    dates(f.rows > 0, f.firstSerial, f.lastSerial);
    out += ", ";
    number("withoutSourceOrTarget", f.withoutActor);
    out += '}';
  }
  out += s.files.empty() ? "]" : "\n  ]";
  out += ",\n  ";
  number("rows", s.rows);
  out += ",\n  ";
  number("counted", s.counted);
  out += ",\n  ";
  dates(s.counted > 0, s.countedFirst, s.countedLast);
  out += ",\n  ";
  number("withoutSource", s.withoutSource);
  out += ",\n  ";
  number("withoutTarget", s.withoutTarget);
  out += ",\n  ";
  number("actors", s.actors);
  out += ",\n  ";
  number("codes", s.codes);
  out += ",\n  ";
  number("pairs", s.pairs);
  const auto named = [&](std::string_view key) {
    return [&out, &text, &number, key](const NameCount& e) {
      text(key, e.name);
      out += ", ";
      number("count", e.count);
    };
  };
  appendJsonList(out, "topSources", s.topSources, named("name"));
  appendJsonList(out, "topTargets", s.topTargets, named("name"));
  appendJsonList(out, "topPairs", s.topPairs, [&](const PairCount& e) {
    text("source", e.source);
    out += ", ";
    text("target", e.target);
    out += ", ";
    number("count", e.count);
  });
  appendJsonList(out, "topCodes", s.topCodes, named("code"));
  if (s.unscaledCodes) appendJsonList(out, "unscaledCodes", *s.unscaledCodes, named("code"));
  if (!s.everyActor.empty()) {
    appendJsonList(out, "everyActor", s.everyActor, [&](const ActorCount& e) {
      text("name", e.name);
      out += ", ";
      number("asSource", e.asSource);
      out += ", ";
      number("asTarget", e.asTarget);
    });
  }
  out += "\n}\n";
  return out;
}

std::string actorListText(const EventSummary& s) {
  std::string out;
  for (const ActorCount& a : s.everyActor) {
    appendEscaped(out, a.name);
    out += '\t' + std::to_string(a.asSource) + '\t' + std::to_string(a.asTarget) + '\n';
  }
  return out;
}

}  // namespace tallymill
