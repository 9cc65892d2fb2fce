#pragma once
// The events of one event data file, held column by column.
//
// Entry k of every column describes the k-th record of the file, in file order; nothing sorts
// the events and duplicates stay. Actor codes and event codes are interned: each distinct text is
// stored once and an event holds its 32-bit id, so codes compare as integers.
//
// Actor ids are positions in the ActorRoster, which lists every code that occurs as a source or
// a target once, ascending by byte value (digits before capitals before small letters, a text
// before every longer text it begins). So id order is roster order. An event of a feed whose
// source or target is missing (a blank field, NA, None) holds kNoActor there: the wildcard All
// counts it, no named actor matches it, and the roster does not list it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date_value.h"
#include "common/text_pool.h"

namespace tallymill {

using ActorId = std::int32_t;
using CodeId = std::int32_t;

//! The actor of an event whose source or target the feed leaves out.
inline constexpr ActorId kNoActor = -1;

//! Every actor code of the events once, ascending by byte value; ActorId i is entry i.
class ActorRoster {
 public:
  ActorRoster() = default;
  explicit ActorRoster(TextPool sortedCodes) : codes_(std::move(sortedCodes)) {}

  std::int32_t actorCount() const noexcept { return codes_.size(); }
  std::string_view at(ActorId id) const noexcept { return codes_.at(id); }
  //! The id of `code`, or -1 when no event names it (a binary search).
  ActorId find(std::string_view code) const noexcept;

 private:
  TextPool codes_;
};

//! The distinct event code texts of a file, each with its whole-number value where it has one.
//!
//! When the events carry their own weights (a weight column of a feed), an entry is one distinct
//! pair of event code and weight text instead: two events of code 190 with weights -10 and -9.5
//! have two ids of the same spelling. Each entry then keeps its weight, read as scale values are,
//! and the weight's text as the file spells it.
//!
//! When the events take their class from a column of the feed (EventReadOptions::classColumn),
//! an entry is likewise one distinct pair of code (or code and weight) and class text, and keeps
//! the class text; an empty one is no class.
class CodeBook {
 public:
  std::int32_t size() const noexcept { return spellings_.size(); }
  std::string_view spelling(CodeId id) const noexcept { return spellings_.at(id); }
  std::optional<std::int32_t> value(CodeId id) const noexcept {
    const auto i = static_cast<std::size_t>(id);
    return hasValue_[i] ? std::optional<std::int32_t>(values_[i]) : std::nullopt;
  }
  //! Whether every entry carries the weight of its events.
  bool weighted() const noexcept { return weighted_; }
  //! The weight of the events of `id` (weighted books only); 0 for an empty weight field.
  float weight(CodeId id) const noexcept { return weights_[static_cast<std::size_t>(id)]; }
  //! The weight as the file spells it (weighted books only); empty for an empty field.
  std::string_view weightText(CodeId id) const noexcept { return weightTexts_.at(id); }

  //! Appends a code; used by the loaders.
  CodeId add(std::string_view spelling, std::optional<std::int32_t> value) {
    hasValue_.push_back(value.has_value());
    values_.push_back(value.value_or(0));
    return spellings_.append(spelling);
  }
  //! Where the first event of `id` stands (weighted books only): its file as messages name it
  //! and its record, from 1; record 0 where the reader did not note it.
  std::string_view firstFile(CodeId id) const noexcept {
    const auto i = static_cast<std::size_t>(id);
    const std::int32_t f = i < firstFiles_.size() ? firstFiles_[i] : -1;
    return f < 0 ? std::string_view() : std::string_view(files_[static_cast<std::size_t>(f)]);
  }
  std::uint64_t firstRecord(CodeId id) const noexcept {
    const auto i = static_cast<std::size_t>(id);
    return i < firstRecords_.size() ? firstRecords_[i] : 0;
  }

  //! Appends a code with the weight of its events and where its first event stands (record 0
  //! where unknown); used by the loaders. A book is weighted from its first such entry on, and
  //! then takes no other kind.
  CodeId addWeighted(std::string_view spelling, std::optional<std::int32_t> value, std::string_view weightText,
                     float weight, std::uint64_t firstRecord = 0, std::string_view firstFile = {}) {
    weighted_ = true;
    weights_.push_back(weight);
    weightTexts_.append(weightText);
    if (!firstFile.empty() && (files_.empty() || files_.back() != firstFile)) files_.emplace_back(firstFile);
    firstFiles_.push_back(firstFile.empty() ? -1 : static_cast<std::int32_t>(files_.size()) - 1);
    firstRecords_.push_back(firstRecord);
    return add(spelling, value);
  }
  //! Names the file of a block's book, whose records were counted from the block's first line:
  //! each noted record moves on by `recordsBefore`, the records of the file before the block.
  void placeFirstEvents(std::string_view file, std::uint64_t recordsBefore) {
    files_.assign(1, std::string(file));
    for (std::size_t i = 0; i < firstRecords_.size(); ++i) {
      firstFiles_[i] = 0;
      if (firstRecords_[i] != 0) firstRecords_[i] += recordsBefore;
    }
  }
  //! Marks an empty book as weighted (a weighted table without events yet).
  void setWeighted() noexcept { weighted_ = true; }

  //! Whether every entry carries the class of its events, from a column of the feed.
  bool classed() const noexcept { return classed_; }
  //! The class text of `id`'s events (classed books only); empty for none.
  std::string_view classText(CodeId id) const noexcept { return classTexts_.at(id); }
  //! Gives the entry just added its class text; used by the loaders. A book is classed from its
  //! first such entry on, and then gives every entry one.
  void addClass(std::string_view text) {
    classed_ = true;
    classTexts_.append(text);
  }
  //! Marks an empty book as classed.
  void setClassed() noexcept { classed_ = true; }

 private:
  TextPool spellings_;
  std::vector<std::int32_t> values_;
  std::vector<bool> hasValue_;
  bool weighted_ = false;
  std::vector<float> weights_;
  TextPool weightTexts_;
  std::vector<std::uint64_t> firstRecords_;
  std::vector<std::int32_t> firstFiles_;  //!< a position in files_, or -1
  std::vector<std::string> files_;
  bool classed_ = false;
  TextPool classTexts_;
};

struct EventTable {
  std::vector<std::int32_t> eventDates;  //!< DateValue serials
  std::vector<ActorId> eventSources;
  std::vector<ActorId> eventTargets;
  std::vector<CodeId> eventCodes;
  ActorRoster actors;
  CodeBook codes;
  //! Only where the read kept them (EventReadOptions::keepWrittenActors): each event's source
  //! and target as the file writes them with those of the dyads' level, as an id of
  //! `writtenPairs` (writtenKey()); otherwise empty.
  std::vector<std::int32_t> eventWritten;
  TextPool writtenPairs;

  std::int32_t eventCount() const noexcept { return static_cast<std::int32_t>(eventDates.size()); }
  DateValue dateOf(std::int32_t e) const noexcept {
    return DateValue::fromSerial(eventDates[static_cast<std::size_t>(e)]);
  }
  //! The source's code; empty for kNoActor (hasSource tells it from an empty code).
  std::string_view sourceOf(std::int32_t e) const noexcept {
    const ActorId id = eventSources[static_cast<std::size_t>(e)];
    return id == kNoActor ? std::string_view() : actors.at(id);
  }
  std::string_view targetOf(std::int32_t e) const noexcept {
    const ActorId id = eventTargets[static_cast<std::size_t>(e)];
    return id == kNoActor ? std::string_view() : actors.at(id);
  }
  bool hasSource(std::int32_t e) const noexcept { return eventSources[static_cast<std::size_t>(e)] != kNoActor; }
  bool hasTarget(std::int32_t e) const noexcept { return eventTargets[static_cast<std::size_t>(e)] != kNoActor; }
  std::string_view codeOf(std::int32_t e) const noexcept {
    return codes.spelling(eventCodes[static_cast<std::size_t>(e)]);
  }
};

//! The earliest and the latest date serial of `dates` (at least one): one branch-free pass, which
//! the compiler turns into vector code.
inline std::pair<std::int32_t, std::int32_t> dateRangeOf(const std::vector<std::int32_t>& dates) noexcept {
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (const std::int32_t date : dates) {
    lo = date < lo ? date : lo;
    hi = date > hi ? date : hi;
  }
  return {lo, hi};
}

//! The text under which an event's actors as written are interned: the written source and
//! target, then the source and target at the level of the dyads (so that one id stands for all
//! four), each as one byte (0 for a missing actor, else its length plus 1 up to 254, or 255 and
//! four bytes of length) and its text.
inline void writtenKey(std::string& out, const std::string_view* source, const std::string_view* target,
                       const std::string_view* levelSource, const std::string_view* levelTarget) {
  out.clear();
  for (const std::string_view* part : {source, target, levelSource, levelTarget}) {
    if (part == nullptr) {
      out += '\0';
      continue;
    }
    if (part->size() < 254) {
      out += static_cast<char>(part->size() + 1);
    } else {
      out += static_cast<char>(255);
      const auto n = static_cast<std::uint32_t>(part->size());
      for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out.append(*part);
  }
}

//! Sorts the actors interned in first-seen order into the roster; `rank` becomes, for each
//! first-seen id, its roster id.
ActorRoster sortActorRoster(const TextPool& firstSeen, std::vector<ActorId>& rank);

//! Sorts the actors interned in first-seen order into the roster and renumbers the source and
//! target columns to roster positions (kNoActor stays kNoActor).
ActorRoster buildActorRoster(const TextPool& firstSeen, std::vector<ActorId>& sources, std::vector<ActorId>& targets);

}  // namespace tallymill
