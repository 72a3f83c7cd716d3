/*
 * Builds the errors of reading or writing an FST and turns them into text. Each factory fills
 * fields whose meaning depends on the error's kind, and the display switch reads them back by that
 * kind, so a factory and its case must change together. The outer error holds either such a raw
 * error or an I/O error and passes the call on to the one it holds.
 */
#include "teralith_fst/error.hpp"

#include <string_view>

#include "utf8.hpp"

namespace teralith::fst {
std::string format_key(std::span<const uint8_t> key) {
  // A key that is valid UTF-8 is shown as text; other keys become a list of decimal byte values,
  // so the bytes FF 01 print as [255, 1].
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
  // Here a_ and b_ are the expected and the found version, while a corrupt error keeps a node
  // address in a_.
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
  // Both keys are copied, so the error stays usable after the caller's buffers are gone.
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
  // io() is dereferenced without a test: an error with no raw part must hold an I/O part.
  return io()->display();
}

std::string Error::debug() const {
  if (const auto* r = raw()) return "Fst(" + r->display() + ")";
  return "Io(" + io()->debug() + ")";
}

}  // namespace teralith::fst
