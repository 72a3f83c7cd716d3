// The streaming interface through which everything downstream reads tokens.
//
// Calling order: advance(); while it returns true, read token() (or change it through
// token_mut()); stop at the first false. Every later advance() returns false too. A
// stream is used once, by one consumer, and is never rewound.
//
// Lifetime: a stream borrows its tokenizer's reusable token and buffers and the text it
// was made over; it must not outlive either.
//
// Thread safety: a stream is used by one thread at a time.

#pragma once

#include <concepts>
#include <memory>
#include <utility>

#include "teralith_tokenizer_api/token.hpp"

namespace teralith::tokenizer_api {

class TokenStream {
 public:
  virtual ~TokenStream() = default;

  // Moves to the next token: true if there is one.
  virtual bool advance() = 0;
  // REQUIRES: the last advance() returned true.
  virtual const Token& token() const = 0;
  virtual Token& token_mut() = 0;

  // advance(), then the current token, or nullptr at the end.
  const Token* next() { return advance() ? &token() : nullptr; }

  // Hands every remaining token to `sink`, in order.
  template <class Sink>
  void process(Sink&& sink) {
    while (advance()) sink(token());
  }

 protected:
  TokenStream() = default;
  TokenStream(const TokenStream&) = default;
  TokenStream(TokenStream&&) = default;
  TokenStream& operator=(const TokenStream&) = default;
  TokenStream& operator=(TokenStream&&) = default;
};

// An owned stream of any concrete kind; analyzers hand out their streams in this form.
class BoxTokenStream final : public TokenStream {
 public:
  // REQUIRES: stream is not null.
  explicit BoxTokenStream(std::unique_ptr<TokenStream> stream) : stream_(std::move(stream)) {}

  template <class Stream>
    requires std::derived_from<Stream, TokenStream> && (!std::same_as<Stream, BoxTokenStream>)
  static BoxTokenStream of(Stream stream) {
    return BoxTokenStream(std::make_unique<Stream>(std::move(stream)));
  }

  bool advance() override { return stream_->advance(); }
  const Token& token() const override { return stream_->token(); }
  Token& token_mut() override { return stream_->token_mut(); }
  // The stream held: a caller that reads every token of a long text reads them from it,
  // one virtual call per step instead of two.
  TokenStream& inner() { return *stream_; }

 private:
  std::unique_ptr<TokenStream> stream_;
};

}  // namespace teralith::tokenizer_api
