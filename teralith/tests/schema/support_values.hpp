// Values of every kind, for round trips through the document forms.

#pragma once

#include <limits>
#include <vector>

#include "teralith/schema/owned_value.hpp"

namespace teralith::testing {

// Offsets are byte ranges into the text: 0 to 5 covers "Hello" and 6 to 11 covers "World", while
// the token texts are lowercase and so differ from those slices. Position 2 leaves a gap after 0,
// and only the second token sets position_length.
inline PreTokenizedString sample_pre_tokenized() {
  PreTokenizedString p;
  p.text = "Hello World";
  Token a;
  a.offset_from = 0, a.offset_to = 5, a.position = 0, a.text = "hello";
  Token b;
  b.offset_from = 6, b.offset_to = 11, b.position = 2, b.text = "world", b.position_length = 2;
  p.tokens = {a, b};
  return p;
}

inline std::vector<OwnedValue> every_leaf() {
  Ipv6Addr ip;
  // 15 * 17 is 255, so the cast loses nothing, and the sixteen octets all differ, which makes a
  // swapped or dropped one show.
  for (size_t i = 0; i < 16; ++i) ip.octets[i] = static_cast<uint8_t>(i * 17);
  return {
      OwnedValue::null(),
      OwnedValue::str(""),
      OwnedValue::str("h\xC3\xA9llo \xE4\xB8\xAD"),
      OwnedValue::str(std::string(200, 'x')),
      OwnedValue::u64(0),
      OwnedValue::u64(std::numeric_limits<uint64_t>::max()),
      OwnedValue::i64(-1),
      OwnedValue::i64(std::numeric_limits<int64_t>::min()),
      OwnedValue::f64(-0.0),
      OwnedValue::f64(1.5e-300),
      OwnedValue::f64(-std::numeric_limits<double>::infinity()),
      OwnedValue::boolean(true),
      OwnedValue::boolean(false),
      OwnedValue::date(common::DateTime::from_timestamp_nanos(-1'500'000'001)),
      OwnedValue::facet(*Facet::from_text("/a/b\\/c")),
      OwnedValue::facet(Facet::root()),
      OwnedValue::bytes({0, 1, 255}),
      OwnedValue::bytes({}),
      OwnedValue::ip_addr(ip),
      OwnedValue::pre_tok_str(sample_pre_tokenized()),
  };
}

inline OwnedValue nested_value() {
  OwnedValue::Object inner = {{"k", OwnedValue::str("v")}, {"", OwnedValue::array({})}, {"n", OwnedValue::null()}};
  // Starts from the flat leaves and adds depth: the object carries an empty key, and the last
  // element is an array inside an array.
  OwnedValue::Array elements = every_leaf();
  elements.push_back(OwnedValue::object(inner));
  elements.push_back(OwnedValue::array({OwnedValue::array({OwnedValue::i64(7)})}));
  return OwnedValue::object({{"list", OwnedValue::array(std::move(elements))}, {"empty", OwnedValue::object({})}});
}

}  // namespace teralith::testing
