#include "teralith_fst/error.hpp"

#include <string_view>

namespace teralith::fst {
namespace {

bool is_valid_utf8(std::span<const uint8_t> s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = s[i];
    size_t len;
    uint32_t min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::string format_key(std::span<const uint8_t> key) {
  if (is_valid_utf8(key)) return std::string(key.begin(), key.end());
  std::string out = "[";
  for (size_t i = 0; i < key.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(key[i]);
  }
  return out + "]";
}

namespace raw {

Error Error::version(uint64_t expected, uint64_t got) {
  Error e(Kind::Version);
  e.a_ = expected;
  e.b_ = got;
  return e;
}

Error Error::format() { return Error(Kind::Format); }

Error Error::corrupt(uint64_t address) {
  Error e(Kind::Corrupt);
  e.a_ = address;
  return e;
}

Error Error::duplicate_key(std::span<const uint8_t> key) {
  Error e(Kind::DuplicateKey);
  e.key_.assign(key.begin(), key.end());
  return e;
}

Error Error::out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got) {
  Error e(Kind::OutOfOrder);
  e.previous_.assign(previous.begin(), previous.end());
  e.key_.assign(got.begin(), got.end());
  return e;
}

std::string Error::display() const {
  switch (kind_) {
    case Kind::Version:
      return "Error opening FST: expected API version " + std::to_string(a_) + ", got API version " +
             std::to_string(b_) +
             ".\nThe bytes are either not an FST at all, or an FST written by a\n"
             "different version of the FST component, which this version cannot\n"
             "read. Open it with a matching version of the component, or build the\n"
             "FST again from its keys.";
    case Kind::Format:
      return "Error opening FST: An unknown error occurred. This usually means you're trying\n"
             "to read data that isn't actually an encoded FST.";
    case Kind::Corrupt:
      return "Error reading FST: the node at address " + std::to_string(a_) +
             " does not lie within the FST's bytes; the data is corrupted.";
    case Kind::DuplicateKey:
      return "Error inserting duplicate key: " + format_key(key_) + ".";
    case Kind::OutOfOrder:
      return "Error inserting out-of-order key: " + format_key(key_) + ". (Previous key was " +
             format_key(previous_) + ".) Keys must be\ninserted in lexicographic order.";
  }
  return {};
}

}  // namespace raw

std::string Error::display() const {
  if (const auto* r = raw()) return r->display();
  return io()->display();
}

std::string Error::debug() const {
  if (const auto* r = raw()) return "Fst(" + r->display() + ")";
  return "Io(" + io()->debug() + ")";
}

}  // namespace teralith::fst
