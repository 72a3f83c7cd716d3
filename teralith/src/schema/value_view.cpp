/*
 * Walks the elements of an array or the entries of an object from either of two sources behind one
 * next() call. A variant picks the source: alternative 0 is a pointer range over owned values,
 * alternative 1 another iterator whose results are converted.
 */
#include "teralith/schema/value_view.hpp"

#include "teralith/schema/owned_value.hpp"

namespace teralith {

// Stores two pointers and copies no elements, so the array must outlive the iterator.
ArrayIter::ArrayIter(std::span<const OwnedValue> owned) : it_(Owned{owned.data(), owned.data() + owned.size()}) {}

std::optional<ValueView> ArrayIter::next() {
  if (auto* owned = std::get_if<0>(&it_)) {
    if (owned->next == owned->end) return std::nullopt;
    return (owned->next++)->as_value();
  }
  auto element = std::get<1>(it_).next();
  if (!element) return std::nullopt;
  return element->as_value();
}

ObjectIter::ObjectIter(std::span<const std::pair<std::string, OwnedValue>> owned)
    : it_(Owned{owned.data(), owned.data() + owned.size()}) {}

std::optional<std::pair<std::string_view, ValueView>> ObjectIter::next() {
  if (auto* owned = std::get_if<0>(&it_)) {
    if (owned->next == owned->end) return std::nullopt;
    const auto& [key, value] = *owned->next++;
    return std::pair<std::string_view, ValueView>{key, value.as_value()};
  }
  auto entry = std::get<1>(it_).next();
  if (!entry) return std::nullopt;
  return std::pair<std::string_view, ValueView>{entry->first, entry->second.as_value()};
}

}  // namespace teralith
