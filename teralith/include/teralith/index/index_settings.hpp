// IndexSettings: the document-store settings of an index, fixed when it is created and
// kept in meta.json.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>
#include <string_view>

namespace teralith {

// How blocks of the document store are compressed (the id is what the store records).
enum class Compressor : uint8_t { None = 0, Lz4 = 1 };

// "none", "lz4".
std::string_view compressor_name(Compressor compressor);

struct IndexSettings {
  Compressor docstore_compression = Compressor::Lz4;
  bool docstore_compress_dedicated_thread = true;
  uint64_t docstore_blocksize = 16384;
  friend bool operator==(const IndexSettings&, const IndexSettings&) = default;
};

}  // namespace teralith
