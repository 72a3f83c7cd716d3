// Lower-cases each token's text. All-ASCII text is changed in place; other text gets the
// full Unicode lower-case mapping of each character on its own (so a capital sigma is
// always 'σ', never the final form), written into a reusable buffer that is then
// exchanged with the token's text. Offsets and positions are unchanged.
//
// Thread safety: as the wrapped tokenizer.

#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

// Writes the lower case of `text` into `output` (emptied first). Bytes that are not valid
// UTF-8 are copied unchanged.
void to_lowercase_unicode(std::string_view text, std::string& output);

// Lower-cases `text`, using `buffer` as scratch space for non-ASCII text.
void lowercase_in_place(std::string& text, std::string& buffer);

// 'A' to 'Z' lowered, any other byte as it is; without a branch.
inline char lowered_ascii(unsigned char c) {
  return static_cast<char>(c | ((static_cast<unsigned>(c - 'A') < 26u) << 5));
}

// Sets `out` to `text` with its ASCII capitals lowered, in the one pass that copies it, and
// tells whether `marks` holds for any of its bytes: the bytes of the characters that are
// still to go through lowercase_in_place. Lowering the ASCII capitals first changes nothing
// that lower-casing then does to the rest.
template <class Marks>
bool assign_lowering_ascii(std::string& out, std::string_view text, const Marks& marks) {
  bool marked = false;
  // The size handed to the writer is not read: libstdc++ 12 hands over the grown capacity.
  out.resize_and_overwrite(text.size(), [&](char* to, size_t) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      marked |= marks(c);
      to[i] = lowered_ascii(c);
    }
    return text.size();
  });
  return marked;
}

template <class Inner>
class LowerCaserTokenStream final : public TokenStream {
 public:
  LowerCaserTokenStream(Inner inner, std::string& buffer) : inner_(std::move(inner)), buffer_(&buffer) {}
  bool advance() override {
    // An inner stream that lowers ASCII capitals as it copies a token leaves only the
    // tokens with other bytes to lower here; lowering the ASCII capitals first changes
    // nothing the full mapping then does to the rest.
    if constexpr (requires(Inner& inner, bool& flag) { inner.advance_lowering_ascii(flag); }) {
      bool non_ascii = false;
      if (!inner_.advance_lowering_ascii(non_ascii)) return false;
      if (non_ascii) lowercase_in_place(inner_.token_mut().text, *buffer_);
      return true;
    } else {
      if (!inner_.advance()) return false;
      lowercase_in_place(inner_.token_mut().text, *buffer_);
      return true;
    }
  }
  const Token& token() const override { return inner_.token(); }
  Token& token_mut() override { return inner_.token_mut(); }

 private:
  Inner inner_;
  std::string* buffer_;
};

template <Tokenizer T>
class LowerCaserFilter {
 public:
  explicit LowerCaserFilter(T inner) : inner_(std::move(inner)) {}
  LowerCaserTokenStream<TokenStreamOf<T>> token_stream(std::string_view text) {
    buffer_.clear();
    return {inner_.token_stream(text), buffer_};
  }

 private:
  T inner_;
  std::string buffer_;
};

class LowerCaser {
 public:
  template <Tokenizer T>
  LowerCaserFilter<T> transform(T tokenizer) const {
    return LowerCaserFilter<T>(std::move(tokenizer));
  }
};

}  // namespace teralith
