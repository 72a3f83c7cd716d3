/*
 * Holds the two ways in and out of an owned document value: a tagged view for reading, and
 * construction from parsed JSON. from_json recurses through arrays and objects, so nested values
 * follow the same type rules as the top one. as_value goes one level deep and hands out iterators
 * for arrays and objects.
 */
#include "teralith/schema/owned_value.hpp"

#include <algorithm>

#include "schema/rfc3339.hpp"

namespace teralith {

ValueView OwnedValue::as_value() const {
  // The case numbers are positions in the variant, so adding or moving an alternative means
  // renumbering here.
  switch (repr_.index()) {
    case 0: return ValueView::null();
    case 1: return ValueView::str(std::get<1>(repr_));
    case 2: return ValueView::pre_tok_str(std::get<2>(repr_));
    case 3: return ValueView::u64(std::get<3>(repr_));
    case 4: return ValueView::i64(std::get<4>(repr_));
    case 5: return ValueView::f64(std::get<5>(repr_));
    case 6: return ValueView::boolean(std::get<6>(repr_));
    case 7: return ValueView::date(std::get<7>(repr_));
    case 8: return ValueView::facet(std::get<8>(repr_).encoded_str());
    case 9: return ValueView::bytes(std::get<9>(repr_));
    // The span points into this value's own storage, so the OwnedValue must outlive the array view
    // and must not be changed while it is in use. The same holds for objects.
    case 10: return ValueView::array(ArrayIter(std::span<const OwnedValue>(std::get<10>(repr_))));
    case 11: return ValueView::object(ObjectIter(std::span<const std::pair<std::string, OwnedValue>>(std::get<11>(repr_))));
    default: return ValueView::ip_addr(std::get<12>(repr_));
  }
}

OwnedValue OwnedValue::from_json(const strict_json::Value& json) {
  using strict_json::Kind;
  switch (json.kind()) {
    case Kind::Null: return null();
    case Kind::Bool: return boolean(json.as_bool());
    case Kind::UInt: {
      const uint64_t v = json.as_uint();
      // Unsigned numbers below 2^63 become i64, so 5 has one type however it was parsed; only
      // larger ones stay u64.
      return v < (uint64_t{1} << 63) ? i64(static_cast<int64_t>(v)) : u64(v);
    }
    case Kind::Int: return i64(json.as_int());
    case Kind::Float: return f64(json.as_float());
    case Kind::String: {
      const std::string& s = json.as_string();
      // A date-time must begin with a four-digit year, so this cheap test spares other strings a
      // parse. Text that starts with a digit but does not parse stays a string.
      if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
        if (auto dt = parse_rfc3339_utc(s)) return date(*dt);
      }
      return str(s);
    }
    case Kind::Array: {
      Array items;
      items.reserve(json.items().size());
      for (const auto& item : json.items()) items.push_back(from_json(item));
      return array(std::move(items));
    }
    case Kind::Object: {
      // Keys in ascending byte order; of a repeated key the last value counts.
      std::vector<const strict_json::Member*> members;
      for (const auto& m : json.members()) members.push_back(&m);
      // Sorts pointers, so no member is copied. Stability keeps equal keys in document order,
      // which the loop below needs to find the last one.
      std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
      Object entries;
      for (size_t i = 0; i < members.size(); ++i) {
        // Skips a key while the next one is equal: {"b":1,"a":2,"b":3} gives a = 2, b = 3.
        if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;
        entries.emplace_back(members[i]->key, from_json(members[i]->value));
      }
      return object(std::move(entries));
    }
  }
  return null();
}

}  // namespace teralith
