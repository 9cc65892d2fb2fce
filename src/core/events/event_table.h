#pragma once
// The events of one event data file, held column by column.
//
// Entry k of every column describes the k-th record of the file, in file order; nothing sorts
// the events and duplicates stay. Actor codes and event codes are interned: each distinct text is
// stored once and an event holds its 32-bit id, so codes compare as integers.
//
// Actor ids are positions in the ActorRoster, which lists every code that occurs as a source or
// a target once, ascending by byte value (digits before capitals before small letters, a text
// before every longer text it begins). So id order is roster order.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "calendar/date_value.h"
#include "common/text_pool.h"

namespace tallymill {

using ActorId = std::int32_t;
using CodeId = std::int32_t;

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
class CodeBook {
 public:
  std::int32_t size() const noexcept { return spellings_.size(); }
  std::string_view spelling(CodeId id) const noexcept { return spellings_.at(id); }
  std::optional<std::int32_t> value(CodeId id) const noexcept {
    const auto i = static_cast<std::size_t>(id);
    return hasValue_[i] ? std::optional<std::int32_t>(values_[i]) : std::nullopt;
  }
  //! Appends a code; used by the loaders.
  CodeId add(std::string_view spelling, std::optional<std::int32_t> value) {
    hasValue_.push_back(value.has_value());
    values_.push_back(value.value_or(0));
    return spellings_.append(spelling);
  }

 private:
  TextPool spellings_;
  std::vector<std::int32_t> values_;
  std::vector<bool> hasValue_;
};

struct EventTable {
  std::vector<std::int32_t> eventDates;  //!< DateValue serials
  std::vector<ActorId> eventSources;
  std::vector<ActorId> eventTargets;
  std::vector<CodeId> eventCodes;
  ActorRoster actors;
  CodeBook codes;

  std::int32_t eventCount() const noexcept { return static_cast<std::int32_t>(eventDates.size()); }
  DateValue dateOf(std::int32_t e) const noexcept {
    return DateValue::fromSerial(eventDates[static_cast<std::size_t>(e)]);
  }
  std::string_view sourceOf(std::int32_t e) const noexcept {
    return actors.at(eventSources[static_cast<std::size_t>(e)]);
  }
  std::string_view targetOf(std::int32_t e) const noexcept {
    return actors.at(eventTargets[static_cast<std::size_t>(e)]);
  }
  std::string_view codeOf(std::int32_t e) const noexcept {
    return codes.spelling(eventCodes[static_cast<std::size_t>(e)]);
  }
};

//! Sorts the actors interned in first-seen order into the roster and renumbers the source and
//! target columns to roster positions.
ActorRoster buildActorRoster(const TextPool& firstSeen, std::vector<ActorId>& sources, std::vector<ActorId>& targets);

}  // namespace tallymill
