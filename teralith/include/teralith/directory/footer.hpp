// The footer that ends every component file, and FooterProxy, the writer that appends it.
//
// File layout, first byte to last:
//   body          n bytes   everything written through the file's writer
//   footer JSON   L bytes   {"version":{"major":M,"minor":m,"patch":p,"index_format_version":F},"crc":C}
//                           compact, keys in this order, unsigned decimal values
//   JSON length   4 bytes   L, u32 little-endian
//   magic         4 bytes   1337, u32 little-endian (39 05 00 00)
// The CRC is zlib's CRC-32 over the body bytes only. With this engine's version an empty
// body gives an 85-byte file. Meta files written by atomic write have no footer.
//
// Thread safety: a FooterProxy belongs to the one thread writing its file;
// Footer::extract_footer works on immutable slices from any thread.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "teralith/version.hpp"
#include "teralith_common/file_slice.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"

namespace teralith {

inline constexpr uint32_t kFooterMagic = 1337;
inline constexpr uint32_t kMaxFooterJsonLen = 50000;

struct Footer {
  Version version;
  uint32_t crc = 0;

  // A footer of this engine's version.
  static Footer with_crc(uint32_t crc) { return Footer{kVersion, crc}; }

  // The compact JSON of the footer.
  std::string to_json() const;
  // JSON, its length and the magic: what FooterProxy appends after the body.
  std::vector<uint8_t> to_bytes() const;

  // Splits the footer off a whole file: (footer, body). Errors are I/O errors of kind
  // unexpected end of file (file too short) or invalid data (bad magic, absurd length,
  // bad JSON), with the historical texts of each check.
  static common::IoResult<std::pair<Footer, common::FileSlice>> extract_footer(const common::FileSlice& file);

  // Whether this engine can read a file with this footer (index formats 4 to 7; the
  // major, minor and patch numbers are not compared).
  bool is_compatible() const;

  friend bool operator==(const Footer&, const Footer&) = default;
};

// Passes bytes to the inner writer, feeding exactly the accepted bytes to a CRC-32; its
// terminate_ref appends the footer and terminates the inner writer. Writing, flushing or
// terminating again after termination stops the program. Released without terminate,
// it releases the inner writer and the file stays without footer.
class FooterProxy final : public common::TerminatingWrite {
 public:
  explicit FooterProxy(std::unique_ptr<common::TerminatingWrite> inner) : writer_(std::move(inner)) {}

  common::IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  common::IoResult<void> flush() override;
  common::IoResult<void> terminate_ref() override;

  // The CRC of the bytes written so far.
  uint32_t crc() const { return crc_.value_or(0); }

 private:
  std::optional<uint32_t> crc_ = 0;  // present until the footer is written
  std::unique_ptr<common::TerminatingWrite> writer_;
};

// CRC-32 (zlib's) of `bytes`, continuing from `crc`.
uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace teralith
