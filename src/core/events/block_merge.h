#pragma once
// Merging the tables of blocks read one after another into the run's own actors and codes.
//
// Every block table has ids of its own. A merger interns the block's texts into the run's
// tables and gives, for each id of the block, the run's id: codes in the order of their first
// event in the input (the order one table of the whole input gives them), actors in an order
// of their own until the roster is sorted at the end.

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_pool.h"
#include "events/event_formats.h"
#include "events/event_table.h"

namespace tallymill {

class ActorMerger {
 public:
  explicit ActorMerger(std::uint64_t seed) : actors_(seed) {}

  //! The run's id of each actor of `block` (kNoActor stays kNoActor: the caller skips it).
  const std::vector<ActorId>& merge(const ActorRoster& block) {
    ids_.resize(static_cast<std::size_t>(block.actorCount()));
    for (ActorId a = 0; a < block.actorCount(); ++a) ids_[static_cast<std::size_t>(a)] = actors_.intern(block.at(a));
    return ids_;
  }
  //! Every actor met, by the run's id.
  const TextPool& pool() const noexcept { return actors_.pool(); }

 private:
  Interner actors_;
  std::vector<ActorId> ids_;
};

class CodeMerger {
 public:
  explicit CodeMerger(std::uint64_t seed) : keys_(seed) {}

  //! The run's id of each code of `block`; codes met for the first time are added to book().
  const std::vector<CodeId>& merge(const CodeBook& block) {
    const bool weighted = block.weighted();
    const bool classed = block.classed();
    if (weighted) book_.setWeighted();
    if (classed) book_.setClassed();
    ids_.resize(static_cast<std::size_t>(block.size()));
    for (CodeId c = 0; c < block.size(); ++c) {
      key_.clear();
      if (weighted) {
        appendWeightedKey(key_, block.spelling(c), block.weightText(c));
      } else {
        key_ = block.spelling(c);
      }
      if (classed) {
        classedKey_.clear();
        appendClassedKey(classedKey_, block.classText(c), key_);
        key_.swap(classedKey_);
      }
      const std::int32_t before = keys_.pool().size();
      const CodeId id = keys_.intern(key_);
      if (id == before) {
        if (weighted) {
          book_.addWeighted(block.spelling(c), block.value(c), block.weightText(c), block.weight(c),
                            block.firstRecord(c), block.firstFile(c));
        } else {
          book_.add(block.spelling(c), block.value(c));
        }
        if (classed) book_.addClass(block.classText(c));
      }
      ids_[static_cast<std::size_t>(c)] = id;
    }
    return ids_;
  }
  CodeBook& book() noexcept { return book_; }
  const CodeBook& book() const noexcept { return book_; }

 private:
  Interner keys_;
  CodeBook book_;
  std::vector<CodeId> ids_;
  std::string key_, classedKey_;
};

}  // namespace tallymill
