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

  Incompatibility() = default;

  static Incompatibility compression_mismatch(std::string library_compression, std::string index_compression);
  static Incompatibility version_mismatch(Version library_version, Version index_version);

  Kind kind() const { return kind_; }
  const Version& library_version() const { return f_.library_version; }
  const Version& index_version() const { return f_.index_version; }

  // "<description>. <advice>" (also its debug form).
  std::string text() const;

  friend bool operator==(const Incompatibility&, const Incompatibility&) = default;

 private:
  // What the kinds carry; each kind sets only its own.
  struct Fields {
    std::string library_compression{};
    std::string index_compression{};
    Version library_version{};
    Version index_version{};
    friend bool operator==(const Fields&, const Fields&) = default;
  };
  Incompatibility(Kind kind, Fields fields) : kind_(kind), f_(std::move(fields)) {}
  Kind kind_ = Kind::IndexFormatVersionMismatch;
  Fields f_;
};

}  // namespace teralith
