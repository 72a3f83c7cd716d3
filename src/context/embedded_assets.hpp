// The files compiled into the program: the web bundle (Brotli streams) and the page
// scripts and window icon (stored as they are).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::context {

struct EmbeddedFile {
  const char* key;  // request path, e.g. "/index.html"
  const unsigned char* data;
  size_t stored_size;
  size_t decoded_size;
  bool compressed;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

struct Asset {
  std::string bytes;
  std::string_view mime_type;
};

// The decoded file under `key`, or none.
std::optional<Result<Asset>> load_embedded(std::string_view key);

// The text of an embedded file, or empty when there is none (page scripts: a missing one
// would only mean a build that forgot to embed it).
std::string embedded_text(std::string_view key);

// The content type the page gets for a file name.
std::string_view mime_type_for(std::string_view name);

}  // namespace fw::context
