// The trailer of a columnar file: u32 LE format version (written 2; 1 and 2 are read)
// then the magic bytes 02 71 77 42 (together the u64 0x4277710200000002, little-endian).

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace teralith::columnar::format_version {

inline constexpr uint32_t kCurrent = 2;
inline constexpr std::array<uint8_t, 4> kMagic = {0x02, 0x71, 0x77, 0x42};

inline std::array<uint8_t, 8> footer() { return {kCurrent, 0, 0, 0, kMagic[0], kMagic[1], kMagic[2], kMagic[3]}; }

// The version of an 8-byte footer, or none for another version or magic.
std::optional<uint32_t> parse_footer(std::span<const uint8_t, 8> bytes);

}  // namespace teralith::columnar::format_version
