#include "teralith/version.hpp"

#include "teralith_common/debug_text.hpp"

namespace teralith {

Incompatibility Incompatibility::compression_mismatch(std::string library_compression, std::string index_compression) {
  Incompatibility out;
  out.kind_ = Kind::CompressionFormatMismatch;
  out.library_compression_ = std::move(library_compression);
  out.index_compression_ = std::move(index_compression);
  return out;
}

Incompatibility Incompatibility::version_mismatch(Version library_version, Version index_version) {
  Incompatibility out;
  out.kind_ = Kind::IndexFormatVersionMismatch;
  out.library_version_ = library_version;
  out.index_version_ = index_version;
  return out;
}

std::string Incompatibility::text() const {
  using common::debug_quoted;
  if (kind_ == Kind::CompressionFormatMismatch) {
    return "Library was compiled with " + debug_quoted(library_compression_) + " compression, index was compressed with " +
           debug_quoted(index_compression_) + ". Change the feature flag to " + debug_quoted(index_compression_) +
           " and rebuild the library";
  }
  const std::string index_format = std::to_string(index_version_.index_format_version);
  return "Library version: " + std::to_string(library_version_.index_format_version) + ", index version: " +
         index_format + ". Change teralith to a version compatible with index format " + index_format + " (e.g. " +
         std::to_string(index_version_.major) + "." + std::to_string(index_version_.minor) +
         ".x) and rebuild your project.";
}

}  // namespace teralith
