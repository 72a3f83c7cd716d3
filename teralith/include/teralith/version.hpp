// Version: the engine version recorded in every component file's footer, and
// Incompatibility: why an index cannot be read by this build.
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <string>

namespace teralith {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t index_format_version = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

// The version this engine writes.
inline constexpr Version kVersion{0, 26, 0, 7};
// Index format versions this engine reads.
inline constexpr uint32_t kOldestReadableIndexFormat = 4;
inline constexpr uint32_t kIndexFormatVersion = 7;

class Incompatibility {
 public:
  enum class Kind : uint8_t { CompressionFormatMismatch, IndexFormatVersionMismatch };

  static Incompatibility compression_mismatch(std::string library_compression, std::string index_compression);
  static Incompatibility version_mismatch(Version library_version, Version index_version);

  Kind kind() const { return kind_; }
  const Version& library_version() const { return library_version_; }
  const Version& index_version() const { return index_version_; }

  // "<description>. <advice>" (also its debug form).
  std::string text() const;

  friend bool operator==(const Incompatibility&, const Incompatibility&) = default;

 private:
  Kind kind_ = Kind::IndexFormatVersionMismatch;
  std::string library_compression_;
  std::string index_compression_;
  Version library_version_;
  Version index_version_;
};

}  // namespace teralith
