// The tokenizer interface that the engine's analyzers implement and its indexer and
// queries consume, under the engine's own names (teralith::Token, teralith::TokenStream).
//
// Thread safety: see the interface's own headers.

#pragma once

#include "teralith_tokenizer_api/token.hpp"
#include "teralith_tokenizer_api/token_stream.hpp"
#include "teralith_tokenizer_api/tokenizer.hpp"

namespace teralith {

using tokenizer_api::BoxTokenStream;
using tokenizer_api::Token;
using tokenizer_api::TokenFilterFor;
using tokenizer_api::Tokenizer;
using tokenizer_api::TokenStream;
using tokenizer_api::TokenStreamOf;

}  // namespace teralith
