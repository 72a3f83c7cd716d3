// SegmentId: the random 128-bit identifier of a segment, a UUID of version 4.
//
// Text forms: full (32 lower-case hex digits; file names), hyphenated (8-4-4-4-12; the
// "segment_id" of meta.json), short (the first 8 hex digits), and "Seg(<short>)" for
// display and debug. Ordering is the lexicographic order of the 16 bytes.
//
// Thread safety: a plain value.

#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "teralith_common/compare_bytes.hpp"

namespace teralith {

class SegmentId {
 public:
  using Bytes = std::array<uint8_t, 16>;

  // A fresh random id (version and variant bits set). Stops the program when the
  // operating system has no random bytes to give.
  static SegmentId generate_random();
  static SegmentId from_bytes(const Bytes& bytes) { return SegmentId(bytes); }
  // Reads any standard UUID text form: 32 hex digits, the hyphenated form, that form in
  // braces, or "urn:uuid:" followed by it; hex digits of either case. The error text is
  // "UUID parsing failed: <reason>".
  static std::expected<SegmentId, std::string> from_uuid_string(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  std::string uuid_string() const;
  std::string hyphenated_string() const;
  std::string short_uuid_string() const;
  // "Seg(0a1bc23d)": the display and debug form.
  std::string display() const { return "Seg(" + short_uuid_string() + ")"; }

  friend bool operator==(const SegmentId&, const SegmentId&) = default;
  friend std::strong_ordering operator<=>(const SegmentId& a, const SegmentId& b) {
    return common::compare_bytes(a.bytes_, b.bytes_);
  }

 private:
  explicit SegmentId(const Bytes& bytes) : bytes_(bytes) {}
  Bytes bytes_{};
};

struct SegmentIdHash {
  size_t operator()(const SegmentId& id) const;
};

}  // namespace teralith
