#include "utf8/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace utf8 {
namespace {

// Whether the eight bytes at `at` are all ASCII: most text is, and each such byte is a
// character of its own.
bool eight_ascii(std::string_view text, size_t at) {
  if (at + 8 > text.size()) return false;
  uint64_t word;
  std::memcpy(&word, text.data() + at, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

// How many bytes from p on are ASCII. Long stretches of it (most of an English page) are
// passed over 32 bytes at a time.
size_t ascii_run(const unsigned char* p, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighBits) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The bytes that may follow a lead byte: every continuation byte lies in 80..BF, and the
// second byte's range is narrowed after E0, ED, F0 and F4 so that over-long forms,
// surrogates and values past U+10FFFF are cut off at the first byte that leads to them.
struct Lead {
  size_t length;  // 0 for a byte that cannot start a sequence
  unsigned char second_lo;
  unsigned char second_hi;
  char32_t bits;
};

Lead classify(unsigned char b) {
  if (b < 0x80) return {1, 0, 0, b};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(b & 0x1F)};
  if (b >= 0xE0 && b <= 0xEF) {
    return {3, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF),
            static_cast<char32_t>(b & 0x0F)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {4, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF),
            static_cast<char32_t>(b & 0x07)};
  }
  return {0, 0, 0, 0};
}

}  // namespace

Decoded decode_any(std::string_view text, size_t at) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (first < 0x80) return {first, 1};
  const Lead lead = classify(static_cast<unsigned char>(text[at]));
  if (lead.length == 0) return {kInvalid, 1};
  char32_t cp = lead.bits;
  for (size_t k = 1; k < lead.length; ++k) {
    if (at + k >= text.size()) return {kInvalid, k};
    const auto b = static_cast<unsigned char>(text[at + k]);
    const unsigned char lo = k == 1 ? lead.second_lo : 0x80;
    const unsigned char hi = k == 1 ? lead.second_hi : 0xBF;
    if (b < lo || b > hi) return {kInvalid, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, lead.length};
}

size_t sequence_length(unsigned char lead) { return classify(lead).length; }

size_t encode(char32_t cp, uint8_t* out) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

void append(std::string& out, char32_t cp) {
  uint8_t buffer[kMaxLength];
  out.append(reinterpret_cast<const char*>(buffer), encode(cp, buffer));
}

bool is_valid(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      i += ascii_run(p + i, n - i);
      continue;
    }
    // The three-byte characters whose lead byte allows any continuation bytes, of which
    // Chinese text is made, are only checked here, not decoded.
    if (starts_plain_three_byte(p + i, n - i)) {
      i += 3;
      continue;
    }
    const Decoded d = decode_any(text, i);
    if (d.code_point == kInvalid) return false;
    i += d.length;
  }
  return true;
}

size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (eight_ascii(text, i)) {
      i += 8;
      n += 8;
      continue;
    }
    i += decode(text, i).length;
    ++n;
  }
  return n;
}

std::string to_lossy(std::string_view bytes) {
  // Nearly every text is well-formed, and is then copied whole rather than character by
  // character.
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.code_point == kInvalid) {
      append(out, kReplacement);
    } else {
      out.append(bytes.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

}  // namespace utf8
