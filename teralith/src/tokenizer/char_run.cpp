/*
 * Steps through text in two scans, one over characters outside the class and one over the run
 * itself. The token is cleared and its position stepped before anything is found, so a false
 * return changes it too.
 */
#include "tokenizer/char_run.hpp"

#include "utf8.hpp"

namespace teralith {

bool advance_char_run(std::string_view text, size_t& cursor, Token& token,
                      bool (*in_token)(char32_t)) {
  token.text.clear();
  token.position = token.position + 1;  // wraps from the reset value to 0
  while (cursor < text.size()) {
    const utf8::Decoded d = utf8::decode(text, cursor);
    if (in_token(d.code_point)) break;
    cursor += d.length;
  }
  if (cursor >= text.size()) return false;
  // With letters as the class, "ab, cd" gives bytes 0 to 2, then 4 to 6.
  const size_t start = cursor;
  while (cursor < text.size()) {
    const utf8::Decoded d = utf8::decode(text, cursor);
    if (!in_token(d.code_point)) break;
    cursor += d.length;
  }
  token.offset_from = start;
  token.offset_to = cursor;
  token.text.append(text.substr(start, cursor - start));
  return true;
}

}  // namespace teralith
