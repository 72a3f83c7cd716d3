/*
 * Builds the two kinds of incompatibility and words the message for each, stating the mismatch
 * first and then the remedy.
 */
#include "teralith/version.hpp"

#include "teralith_common/debug_text.hpp"

namespace teralith {

Incompatibility Incompatibility::compression_mismatch(std::string library_compression, std::string index_compression) {
  return {Kind::CompressionFormatMismatch,
          {.library_compression = std::move(library_compression), .index_compression = std::move(index_compression)}};
}

Incompatibility Incompatibility::version_mismatch(Version library_version, Version index_version) {
  return {Kind::IndexFormatVersionMismatch, {.library_version = library_version, .index_version = index_version}};
}

// The kind selects which fields are read, as each factory fills in only its own pair.
std::string Incompatibility::text() const {
  using common::debug_quoted;
  if (kind_ == Kind::CompressionFormatMismatch) {
    return "Library was compiled with " + debug_quoted(f_.library_compression) + " compression, index was compressed with " +
           debug_quoted(f_.index_compression) + ". Change the feature flag to " + debug_quoted(f_.index_compression) +
           " and rebuild the library";
  }
  // The mismatch is stated in index format numbers, but the suggested release comes from the
  // index's major and minor version. An index of format 3 written by 0.19 reads "index version: 3"
  // and suggests "0.19.x".
  const std::string index_format = std::to_string(f_.index_version.index_format_version);
  return "Library version: " + std::to_string(f_.library_version.index_format_version) + ", index version: " +
         index_format + ". Change teralith to a version compatible with index format " + index_format + " (e.g. " +
         std::to_string(f_.index_version.major) + "." + std::to_string(f_.index_version.minor) +
         ".x) and rebuild your project.";
}

}  // namespace teralith
