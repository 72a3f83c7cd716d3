// What a tokenizer and a token filter are.
//
// A tokenizer is any copyable type with `token_stream(text)` giving a concrete
// TokenStream over the text. A copy has its own reusable token and buffers, so copies can
// run on different threads. A tokenizer serves one stream at a time: the stream borrows
// the tokenizer's token until the stream is dropped.
//
// A token filter is any copyable type with `transform(tokenizer)` giving a new tokenizer
// whose streams read the inner tokenizer's streams and drop or change their tokens.
// Chains are built at compile time, so a filter calls its inner stream without virtual
// dispatch; only the analyzer around the whole chain boxes it.

#pragma once

#include <concepts>
#include <string_view>
#include <utility>

#include "teralith_tokenizer_api/token_stream.hpp"

namespace teralith::tokenizer_api {

template <class T>
concept Tokenizer = std::copy_constructible<T> && requires(T& t, std::string_view text) {
  { t.token_stream(text) } -> std::derived_from<TokenStream>;
};

template <Tokenizer T>
using TokenStreamOf = decltype(std::declval<T&>().token_stream(std::string_view{}));

template <class F, class T>
concept TokenFilterFor = Tokenizer<T> && std::copy_constructible<F> && requires(F f, T t) {
  { std::move(f).transform(std::move(t)) } -> Tokenizer;
};

}  // namespace teralith::tokenizer_api
