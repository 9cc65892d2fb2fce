#pragma once
// Expected failures travel as values: a Result<T> holds either a T or a Refusal (common/refusal.h),
// which says what went wrong and where. Nothing in the core throws for bad input; exceptions are
// left for programmer errors and exhausted memory, and the core's entry points turn running out
// of memory into a refusal too.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "common/refusal.h"

namespace tallymill {

//! Either a value or a Refusal. Test with `if (result)`, then use `*result` or `result.refusal()`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit by design
  Result(Refusal refusal) : state_(std::in_place_index<1>, std::move(refusal)) {}  // NOLINT

  explicit operator bool() const noexcept { return state_.index() == 0; }
  bool ok() const noexcept { return state_.index() == 0; }

  T& operator*() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& operator*() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& operator*() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() {
    assert(ok());
    return &std::get<0>(state_);
  }
  const T* operator->() const {
    assert(ok());
    return &std::get<0>(state_);
  }

  const Refusal& refusal() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Refusal> state_;
};

//! The result of an operation that yields nothing but may be refused.
using Status = std::optional<Refusal>;

}  // namespace tallymill
