#pragma once
// Directed dyads: ordered pairs (source, target) of actor codes, either of which may be the
// wildcard "All". Their order is the order of the output columns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallymill {

//! The wildcard: on a dyad's side it matches any actor.
inline constexpr std::string_view kAll = "All";

struct DyadList {
  std::vector<std::string> dyadSources;
  std::vector<std::string> dyadTargets;
  //! A table's columns of a breakdown by event class: the class of each column, beside its
  //! dyad; empty for a list of dyads alone.
  std::vector<std::string> dyadClasses;

  std::int32_t dyadCount() const noexcept { return static_cast<std::int32_t>(dyadSources.size()); }
  bool empty() const noexcept { return dyadSources.empty(); }
  friend bool operator==(const DyadList&, const DyadList&) = default;
};

//! The dyad's entry in the dyad list on the window: "USA -- ISR".
std::string dyadLabel(std::string_view source, std::string_view target);
//! The dyad's column label in an output table: "USA--ISR".
std::string columnLabel(std::string_view source, std::string_view target);

//! Appends (source, target) unless that dyad is listed already; true when it was appended.
bool addDyad(DyadList& list, std::string_view source, std::string_view target);
//! Removes the dyad at 0-based `position`, moving later dyads up; false (and nothing changed)
//! when there is no dyad there.
bool removeDyadAt(DyadList& list, std::int32_t position);
//! Removes every dyad.
void clearDyads(DyadList& list);

}  // namespace tallymill
