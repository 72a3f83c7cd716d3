// Bounds of a value range: each side included, excluded or open. The same shape serves
// for terms, dictionary keys, column values and addresses.
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace teralith {

template <class T>
class Bound {
 public:
  enum class Kind : uint8_t { Included, Excluded, Unbounded };

  static Bound included(T value) { return Bound(Kind::Included, std::move(value)); }
  static Bound excluded(T value) { return Bound(Kind::Excluded, std::move(value)); }
  static Bound unbounded() { return Bound(Kind::Unbounded, std::nullopt); }

  Kind kind() const { return kind_; }
  bool is_unbounded() const { return kind_ == Kind::Unbounded; }
  // The bound's value; none when unbounded.
  const T* value() const { return value_ ? &*value_ : nullptr; }

  // The same kind with the value passed through `f`.
  template <class F>
  auto map(F&& f) const -> Bound<decltype(f(std::declval<const T&>()))> {
    using U = decltype(f(std::declval<const T&>()));
    if (!value_) return Bound<U>::unbounded();
    return kind_ == Kind::Included ? Bound<U>::included(f(*value_)) : Bound<U>::excluded(f(*value_));
  }

  // "Included(v)", "Excluded(v)" or "Unbounded", with the value's debug form from `debug`.
  template <class F>
  std::string debug(F&& debug_value) const {
    switch (kind_) {
      case Kind::Included: return "Included(" + debug_value(*value_) + ")";
      case Kind::Excluded: return "Excluded(" + debug_value(*value_) + ")";
      case Kind::Unbounded: break;
    }
    return "Unbounded";
  }

  friend bool operator==(const Bound&, const Bound&) = default;

 private:
  Bound(Kind kind, std::optional<T> value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  std::optional<T> value_;
};

template <class T>
struct BoundsRange {
  Bound<T> lower_bound = Bound<T>::unbounded();
  Bound<T> upper_bound = Bound<T>::unbounded();

  template <class F>
  auto map(F&& f) const -> BoundsRange<decltype(f(std::declval<const T&>()))> {
    return {lower_bound.map(f), upper_bound.map(f)};
  }
  template <class F>
  std::string debug(F&& debug_value) const {
    return "BoundsRange { lower_bound: " + lower_bound.debug(debug_value) +
           ", upper_bound: " + upper_bound.debug(debug_value) + " }";
  }
  friend bool operator==(const BoundsRange&, const BoundsRange&) = default;
};

}  // namespace teralith
