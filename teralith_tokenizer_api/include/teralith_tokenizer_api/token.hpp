// One token of an analyzed text.
//
// Thread safety: plain data.

#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace teralith::tokenizer_api {

struct Token {
  // Byte offsets into the text as it was handed to the tokenizer: [offset_from, offset_to).
  // Filters that rewrite `text` leave them alone, so highlights always point at the
  // original bytes.
  size_t offset_from = 0;
  size_t offset_to = 0;
  // Place in the sequence as the tokenizer counts it. Filters that drop tokens do not
  // renumber, so phrase matching sees the gaps.
  size_t position = std::numeric_limits<size_t>::max();
  std::string text;
  size_t position_length = 1;

  // Back to the state a fresh stream starts from. The position is the largest value so
  // that the first "+1" (wrapping) gives 0. The text's buffer is kept for reuse.
  void reset() {
    offset_from = 0;
    offset_to = 0;
    position = std::numeric_limits<size_t>::max();
    text.clear();
    position_length = 1;
  }

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace teralith::tokenizer_api
