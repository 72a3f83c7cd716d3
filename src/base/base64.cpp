/*
 * Converts between bytes and Base64 text by packing each group, 3 bytes or 4 symbols, into a
 * 24-bit number and cutting it up the other way. Both directions rest on one alphabet, from which
 * the reverse table is computed at compile time. Decoding checks symbols, length and padding
 * before it builds any output; only the last symbol's spare bits are checked after the full
 * groups.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace fw::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotASymbol = 0xFF;

constexpr std::array<uint8_t, 256> make_values() {
  std::array<uint8_t, 256> v{};
  for (auto& x : v) x = kNotASymbol;
  for (uint8_t i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = i;
  return v;
}
constexpr auto kValues = make_values();

// Without the cast, a byte above 127 would be a negative index where char is signed.
uint8_t value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }

std::string symbol_message(const char* what, char c, size_t offset) {
  return std::string(what) + " " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
         std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The absent bytes count as zero: "M" alone gives 19 and 16, hence "TQ==".
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> decode(std::string_view text) {
  // Symbols run up to the first "="; everything after it must be padding.
  size_t symbols = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      symbols = i;
      break;
    }
    if (value_of(text[i]) == kNotASymbol) return fail(symbol_message("Invalid symbol", text[i], i));
  }
  bool misplaced_padding = false;
  // Runs on past a misplaced symbol, so that a later invalid one is reported first: "TQ=A!" fails
  // for symbol 33 at offset 4, not for its padding.
  for (size_t i = symbols; i < text.size(); ++i) {
    if (text[i] == '=') continue;
    if (value_of(text[i]) == kNotASymbol) return fail(symbol_message("Invalid symbol", text[i], i));
    misplaced_padding = true;
  }
  const size_t tail = symbols % 4;
  // One left-over symbol carries 6 bits, too few for a byte, so no padding could complete it.
  if (tail == 1) return fail("Invalid input length: " + std::to_string(symbols));
  const size_t padding = text.size() - symbols;
  const size_t required = tail == 0 ? 0 : 4 - tail;
  if (misplaced_padding || padding != required) return fail("Invalid padding");

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    const uint32_t n = static_cast<uint32_t>(value_of(text[i])) << 18 | static_cast<uint32_t>(value_of(text[i + 1])) << 12 |
                       static_cast<uint32_t>(value_of(text[i + 2])) << 6 | value_of(text[i + 3]);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8 & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }
  if (tail != 0) {
    const size_t last = symbols - 1;
    // Bits of the last symbol that no output byte takes must be zero, or two texts would
    // decode to the same bytes.
    const uint8_t unused_mask = tail == 2 ? 0x0F : 0x03;
    // "TR==" fails here: R is 17, and 17 & 0x0F is 1. "TQ==" passes, as Q is 16.
    if ((value_of(text[last]) & unused_mask) != 0) return fail(symbol_message("Invalid last symbol", text[last], last));
    uint32_t n = static_cast<uint32_t>(value_of(text[i])) << 18 | static_cast<uint32_t>(value_of(text[i + 1])) << 12;
    if (tail == 3) n |= static_cast<uint32_t>(value_of(text[i + 2])) << 6;
    out += static_cast<char>(n >> 16);
    if (tail == 3) out += static_cast<char>(n >> 8 & 0xFF);
  }
  return out;
}

}  // namespace fw::base64
