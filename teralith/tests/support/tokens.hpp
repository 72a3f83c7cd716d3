// Collecting what a token stream gives, for comparison with expected tables.

#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith::testing {

inline std::vector<Token> collect(TokenStream& stream) {
  std::vector<Token> out;
  stream.process([&](const Token& t) { out.push_back(t); });
  return out;
}

inline std::vector<Token> collect(TokenStream&& stream) { return collect(stream); }

inline std::vector<std::string> texts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) out.push_back(t.text);
  return out;
}

// A token as a table row: text, byte offsets, position.
inline Token tok(std::string text, size_t from, size_t to, size_t position) {
  Token t;
  t.text = std::move(text);
  t.offset_from = from;
  t.offset_to = to;
  t.position = position;
  return t;
}

}  // namespace teralith::testing

namespace teralith {
inline void PrintTo(const Token& t, std::ostream* os) {
  *os << "{\"" << t.text << "\" " << t.offset_from << ".." << t.offset_to << " pos " << t.position
      << " len " << t.position_length << "}";
}
}  // namespace teralith
