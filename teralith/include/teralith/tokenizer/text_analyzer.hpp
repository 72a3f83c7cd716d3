// A tokenizer followed by any number of token filters, packed into one boxed object.
//
//   TextAnalyzer a = TextAnalyzer::builder(SimpleTokenizer{})
//                        .filter(RemoveLongFilter::limit(40))
//                        .filter(LowerCaser{})
//                        .build();
//
// Thread safety: an analyzer serves one stream at a time (the stream borrows the chain's
// token and buffers until it is dropped); copy the analyzer to run two streams at once.
// Copies are independent and may be used on different threads.

#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <string_view>
#include <utility>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

// A whole tokenizer chain behind one interface.
class BoxableTokenizer {
 public:
  virtual ~BoxableTokenizer() = default;
  virtual BoxTokenStream box_token_stream(std::string_view text) = 0;
  // A copy of the whole chain with its own token and buffers and the same settings.
  virtual std::unique_ptr<BoxableTokenizer> box_clone() const = 0;
};

template <Tokenizer T>
class BoxedTokenizer final : public BoxableTokenizer {
 public:
  explicit BoxedTokenizer(T tokenizer) : tokenizer_(std::move(tokenizer)) {}
  BoxTokenStream box_token_stream(std::string_view text) override {
    return BoxTokenStream::of(tokenizer_.token_stream(text));
  }
  std::unique_ptr<BoxableTokenizer> box_clone() const override {
    return std::make_unique<BoxedTokenizer<T>>(tokenizer_);
  }

 private:
  T tokenizer_;
};

template <Tokenizer T>
class TextAnalyzerBuilder;

class TextAnalyzer {
 public:
  // An analyzer of `tokenizer` alone.
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, TextAnalyzer>) && Tokenizer<T>
  explicit TextAnalyzer(T tokenizer) : tokenizer_(std::make_unique<BoxedTokenizer<T>>(std::move(tokenizer))) {}
  explicit TextAnalyzer(std::unique_ptr<BoxableTokenizer> chain) : tokenizer_(std::move(chain)) {}

  template <Tokenizer T>
  static TextAnalyzerBuilder<T> builder(T tokenizer);

  TextAnalyzer(const TextAnalyzer& other) : tokenizer_(other.tokenizer_->box_clone()) {}
  TextAnalyzer& operator=(const TextAnalyzer& other) {
    if (this != &other) tokenizer_ = other.tokenizer_->box_clone();
    return *this;
  }
  TextAnalyzer(TextAnalyzer&&) noexcept = default;
  TextAnalyzer& operator=(TextAnalyzer&&) noexcept = default;

  // A stream over `text` through the whole chain; it borrows this analyzer and `text`.
  BoxTokenStream token_stream(std::string_view text) { return tokenizer_->box_token_stream(text); }

 private:
  std::unique_ptr<BoxableTokenizer> tokenizer_;
};

// Applies filters in order: the first wraps the tokenizer, each later one the result.
template <Tokenizer T>
class TextAnalyzerBuilder {
 public:
  explicit TextAnalyzerBuilder(T tokenizer) : tokenizer_(std::move(tokenizer)) {}

  template <class F>
    requires TokenFilterFor<F, T>
  auto filter(F token_filter) && {
    auto wrapped = std::move(token_filter).transform(std::move(tokenizer_));
    return TextAnalyzerBuilder<decltype(wrapped)>(std::move(wrapped));
  }

  TextAnalyzer build() && { return TextAnalyzer(std::move(tokenizer_)); }

 private:
  T tokenizer_;
};

template <Tokenizer T>
TextAnalyzerBuilder<T> TextAnalyzer::builder(T tokenizer) {
  return TextAnalyzerBuilder<T>(std::move(tokenizer));
}

}  // namespace teralith
