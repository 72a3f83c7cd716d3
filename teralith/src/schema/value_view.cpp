#include "teralith/schema/value_view.hpp"

#include "teralith/schema/owned_value.hpp"

namespace teralith {

std::optional<ValueView> ArrayIter::next() {
  if (auto* owned = std::get_if<0>(&it_)) {
    if (owned->empty()) return std::nullopt;
    ValueView v = owned->front().as_value();
    *owned = owned->subspan(1);
    return v;
  }
  auto element = std::get<1>(it_).next();
  if (!element) return std::nullopt;
  return element->as_value();
}

std::optional<std::pair<std::string_view, ValueView>> ObjectIter::next() {
  if (auto* owned = std::get_if<0>(&it_)) {
    if (owned->empty()) return std::nullopt;
    const auto& [key, value] = owned->front();
    *owned = owned->subspan(1);
    return std::pair<std::string_view, ValueView>{key, value.as_value()};
  }
  auto entry = std::get<1>(it_).next();
  if (!entry) return std::nullopt;
  return std::pair<std::string_view, ValueView>{entry->first, entry->second.as_value()};
}

}  // namespace teralith
