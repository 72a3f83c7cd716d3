// Replaces each token's text with its Snowball stem in one language.
//
// Thread safety: as the wrapped tokenizer. Each copy of a Stemmer owns its own stemming
// state, since the Snowball routines keep per-call state.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "teralith/tokenizer/tokenizer_api.hpp"

struct sb_stemmer;

namespace teralith {

enum class Language : uint8_t {
  Arabic, Danish, Dutch, English, Finnish, French, German, Greek, Hungarian, Italian,
  Norwegian, Portuguese, Romanian, Russian, Spanish, Swedish, Tamil, Turkish,
};

// One language's Snowball stemmer. Copying makes a fresh one of the same language.
class StemmerAlgorithm {
 public:
  explicit StemmerAlgorithm(Language language);
  StemmerAlgorithm(const StemmerAlgorithm& other) : StemmerAlgorithm(other.language_) {}
  StemmerAlgorithm& operator=(const StemmerAlgorithm& other);
  StemmerAlgorithm(StemmerAlgorithm&&) noexcept = default;
  StemmerAlgorithm& operator=(StemmerAlgorithm&&) noexcept = default;

  Language language() const { return language_; }
  // Writes the stem of `text` into `buffer` and exchanges it with `text`.
  void stem(std::string& text, std::string& buffer);

 private:
  struct Free {
    void operator()(sb_stemmer* s) const;
  };
  Language language_;
  std::unique_ptr<sb_stemmer, Free> handle_;
};

template <class Inner>
class StemmerTokenStream final : public TokenStream {
 public:
  StemmerTokenStream(Inner inner, StemmerAlgorithm& algorithm)
      : inner_(std::move(inner)), algorithm_(&algorithm) {}
  bool advance() override {
    if (!inner_.advance()) return false;
    algorithm_->stem(inner_.token_mut().text, buffer_);
    return true;
  }
  const Token& token() const override { return inner_.token(); }
  Token& token_mut() override { return inner_.token_mut(); }

 private:
  Inner inner_;
  StemmerAlgorithm* algorithm_;
  std::string buffer_;
};

template <Tokenizer T>
class StemmerFilter {
 public:
  StemmerFilter(T inner, Language language) : inner_(std::move(inner)), algorithm_(language) {}
  StemmerTokenStream<TokenStreamOf<T>> token_stream(std::string_view text) {
    return {inner_.token_stream(text), algorithm_};
  }

 private:
  T inner_;
  StemmerAlgorithm algorithm_;
};

class Stemmer {
 public:
  Stemmer() = default;  // English
  explicit Stemmer(Language language) : language_(language) {}

  template <Tokenizer T>
  StemmerFilter<T> transform(T tokenizer) const {
    return StemmerFilter<T>(std::move(tokenizer), language_);
  }

 private:
  Language language_ = Language::English;
};

}  // namespace teralith
