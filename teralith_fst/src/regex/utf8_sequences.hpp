#pragma once

// Splits a range of Unicode scalar values into sequences of byte ranges that together
// match exactly the UTF-8 encodings of the range's values (surrogates excluded), in
// increasing order. Example: U+0000..U+FFFF gives [00-7F], [C2-DF][80-BF],
// [E0][A0-BF][80-BF], [E1-EC][80-BF][80-BF], [ED][80-9F][80-BF], [EE-EF][80-BF][80-BF].

#include <cstdint>
#include <vector>

namespace teralith::fst::regex {

struct Utf8Range {
  uint8_t lo;
  uint8_t hi;
  friend bool operator==(const Utf8Range&, const Utf8Range&) = default;
};

struct Utf8Sequence {
  uint8_t len = 0;
  Utf8Range ranges[4] = {};
};

std::vector<Utf8Sequence> utf8_sequences(uint32_t start, uint32_t end);

}  // namespace teralith::fst::regex
