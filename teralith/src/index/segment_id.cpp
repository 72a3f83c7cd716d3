/*
 * Creates, parses and prints 16-byte segment ids in UUID form. Parsing accepts four spellings,
 * strips each down to 32 hex digits and packs these into bytes. Printing always gives lower case,
 * so an id read in upper case is written back in lower case. The other text forms are cut from the
 * plain 32-digit string.
 */
#include "teralith/index/segment_id.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "heldbytes/panic.hpp"

namespace teralith {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Marks a character that is no hex digit. Callers must rule this out before combining digits, as
  // from_uuid_string does.
  return -1;
}

}  // namespace

SegmentId SegmentId::generate_random() {
  Bytes bytes;
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on from `filled`. An
  // interrupted call is retried; any other error panics.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      heldbytes::panic(std::string("could not retrieve random bytes for uuid: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  // Keeps the low four bits and sets the high ones to 4, so 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits to 10, so 0xFF becomes 0xBF.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  return SegmentId(bytes);
}

std::expected<SegmentId, std::string> SegmentId::from_uuid_string(std::string_view text) {
  auto fail = [](std::string reason) { return std::unexpected("UUID parsing failed: " + std::move(reason)); };
  std::string_view body = text;
  bool hyphenated = false;
  // 45 is the 9-character prefix plus 36 characters of hyphenated id.
  if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    body = text.substr(9);
    hyphenated = true;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, 36);
    hyphenated = true;
  } else if (text.size() == 36) {
    hyphenated = true;
  } else if (text.size() != 32) {
    return fail("invalid length: expected 32, 36, 38 or 45 characters, found " + std::to_string(text.size()));
  }
  std::string digits;
  for (size_t i = 0; i < body.size(); ++i) {
    // The places count from the start of `body`, after any prefix or brace has been removed.
    const bool hyphen_place = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_place) {
      if (body[i] != '-') return fail("invalid group length at position " + std::to_string(i));
      continue;
    }
    if (hex_value(body[i]) < 0) {
      return fail("invalid character: expected [0-9a-fA-F], found `" + std::string(1, body[i]) + "` at " +
                  std::to_string(i + 1));
    }
    digits += body[i];
  }
  // `digits` now holds exactly 32 checked hex digits, either all 32 characters or 36 less four
  // hyphens, so the highest index used below is 31.
  Bytes bytes;
  for (size_t i = 0; i < 16; ++i) {
    bytes[i] = static_cast<uint8_t>(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]));
  }
  return SegmentId(bytes);
}

std::string SegmentId::uuid_string() const {
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes_) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string SegmentId::hyphenated_string() const {
  const std::string full = uuid_string();
  return full.substr(0, 8) + "-" + full.substr(8, 4) + "-" + full.substr(12, 4) + "-" + full.substr(16, 4) + "-" +
         full.substr(20);
}

std::string SegmentId::short_uuid_string() const { return uuid_string().substr(0, 8); }

size_t SegmentIdHash::operator()(const SegmentId& id) const {
  uint64_t h = 0;
  // The multiplication binds before the XOR, so the order of the bytes matters. Overflow wraps, as
  // h is unsigned.
  for (uint8_t b : id.bytes()) h = h * 1099511628211ULL ^ b;
  return static_cast<size_t>(h);
}

}  // namespace teralith
