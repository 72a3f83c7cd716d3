/*
 * Emits a facet path as growing prefixes: first the empty root, then one token for each further
 * level, cut at the NUL separators. The token text is only appended to between calls, so "a\0b"
 * yields "", "a" and "a\0b".
 */
#include "teralith/tokenizer/facet_tokenizer.hpp"

namespace teralith {

bool FacetTokenStream::advance() {
  switch (state_) {
    case State::RootNotGiven:
      if (text_.empty()) {
        state_ = State::Finished;
      } else {
        state_ = State::GivenUpTo;
        given_up_to_ = 0;
      }
      return true;
    case State::GivenUpTo: {
      const size_t from = given_up_to_;
      // The search starts one past `from` because, after the first level, `from` is itself a
      // separator.
      const size_t next = text_.find('\0', from + 1);
      if (next == std::string_view::npos) {
        token_->text.append(text_.substr(from));
        state_ = State::Finished;
      } else {
        token_->text.append(text_.substr(from, next - from));
        given_up_to_ = next;
      }
      return true;
    }
    case State::Finished:
      return false;
  }
  return false;
}

FacetTokenStream FacetTokenizer::token_stream(std::string_view encoded_facet) {
  token_.reset();
  // advance() never steps the position, so every prefix shares 0.
  token_.position = 0;
  return FacetTokenStream(encoded_facet, token_);
}

}  // namespace teralith
