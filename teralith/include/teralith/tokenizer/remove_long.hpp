// Drops tokens whose text is `limit` bytes or longer (counted as the inner stream gives
// them). Kept tokens keep their positions, so a dropped token leaves a gap.
//
// Thread safety: as the wrapped tokenizer.

#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

template <class Inner>
class RemoveLongFilterStream final : public TokenStream {
 public:
  RemoveLongFilterStream(Inner inner, size_t limit) : inner_(std::move(inner)), limit_(limit) {}
  bool advance() override {
    while (inner_.advance()) {
      if (inner_.token().text.size() < limit_) return true;
    }
    return false;
  }
  // advance() over an inner stream that lowers ASCII capitals as it copies (see
  // CharRunTokenStream::advance_lowering_ascii); lowering keeps the byte count.
  bool advance_lowering_ascii(bool& non_ascii)
    requires requires(Inner& inner, bool& flag) { inner.advance_lowering_ascii(flag); }
  {
    while (inner_.advance_lowering_ascii(non_ascii)) {
      if (inner_.token().text.size() < limit_) return true;
    }
    return false;
  }
  const Token& token() const override { return inner_.token(); }
  Token& token_mut() override { return inner_.token_mut(); }

 private:
  Inner inner_;
  size_t limit_;
};

template <Tokenizer T>
class RemoveLongFilterWrapper {
 public:
  RemoveLongFilterWrapper(T inner, size_t limit) : inner_(std::move(inner)), limit_(limit) {}
  RemoveLongFilterStream<TokenStreamOf<T>> token_stream(std::string_view text) {
    return {inner_.token_stream(text), limit_};
  }

 private:
  T inner_;
  size_t limit_;
};

class RemoveLongFilter {
 public:
  // Tokens of `limit` bytes or more are dropped.
  static RemoveLongFilter limit(size_t limit) { return RemoveLongFilter(limit); }

  template <Tokenizer T>
  RemoveLongFilterWrapper<T> transform(T tokenizer) const {
    return {std::move(tokenizer), limit_};
  }

 private:
  explicit RemoveLongFilter(size_t limit) : limit_(limit) {}
  size_t limit_;
};

}  // namespace teralith
