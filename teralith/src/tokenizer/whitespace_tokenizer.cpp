#include "teralith/tokenizer/whitespace_tokenizer.hpp"

#include "tokenizer/char_run.hpp"

namespace teralith {

namespace {
bool is_not_ascii_whitespace(char32_t c) {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r');
}
}  // namespace

bool WhitespaceTokenStream::advance() {
  return advance_char_run(text_, cursor_, *token_, is_not_ascii_whitespace);
}

WhitespaceTokenStream WhitespaceTokenizer::token_stream(std::string_view text) {
  token_.reset();
  return WhitespaceTokenStream(text, token_);
}

}  // namespace teralith
