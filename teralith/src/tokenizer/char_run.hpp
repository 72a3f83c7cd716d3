// The stepping shared by the tokenizers whose tokens are maximal runs of one character
// class.

#pragma once

#include <string_view>

#include "teralith_tokenizer_api/token.hpp"

namespace teralith {

// Moves `cursor` past the next run of characters for which `in_token` holds and makes it
// the token (text, byte offsets, position + 1). False when no run is left.
bool advance_char_run(std::string_view text, size_t& cursor, Token& token,
                      bool (*in_token)(char32_t));

}  // namespace teralith
