#include "teralith/tokenizer/lower_caser.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "utf8/utf8.hpp"

namespace teralith {

namespace {

// The full lower-case mapping of one character. Of the unconditional special cases only
// U+0130 maps to more than one character; the conditional ones (final sigma, Lithuanian,
// Turkic) are context or language rules we deliberately do not apply.
void append_lowercase(std::string& out, char32_t c) {
  if (c == 0x130) {
    out.push_back('i');
    utf8::append(out, 0x307);
    return;
  }
  utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

}  // namespace

void to_lowercase_unicode(std::string_view text, std::string& output) {
  output.clear();
  output.reserve(std::max<size_t>(50, text.size()));
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.code_point == utf8::kInvalid) {
      output.append(text.substr(i, d.length));
    } else {
      append_lowercase(output, d.code_point);
    }
    i += d.length;
  }
}

void lowercase_in_place(std::string& text, std::string& buffer) {
  // One pass for ASCII text, the common case; lowering leaves ASCII characters ASCII, so
  // text that turns out not to be ASCII can still be lowered from the start.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      to_lowercase_unicode(text, buffer);
      std::swap(text, buffer);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace teralith
