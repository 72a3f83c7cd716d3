/*
 * Copies the whole input, even an empty one, into a single token at position 0.
 */
#include "teralith/tokenizer/raw_tokenizer.hpp"

namespace teralith {

RawTokenStream RawTokenizer::token_stream(std::string_view text) {
  token_.text.assign(text);
  token_.offset_from = 0;
  token_.offset_to = text.size();
  token_.position = 0;
  token_.position_length = 1;
  return RawTokenStream(token_);
}

}  // namespace teralith
