/*
 * Looks up files built into the program by key and returns their bytes, unpacked with Brotli where
 * needed, together with a MIME type chosen from the key's extension.
 */
#include "context/embedded_assets.hpp"

#include <brotli/decode.h>

namespace fw::context {

std::string_view mime_type_for(std::string_view name) {
  // Only the part after the last dot counts, in lower case: "app.min.js" is JavaScript, while
  // "A.PNG" gets the general binary type.
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json") return "application/json";
  if (ext == "woff2") return "font/woff2";
  if (ext == "ico") return "image/x-icon";
  return "application/octet-stream";
}

// An empty optional means no such key; an error inside it means the file exists but could not be
// unpacked.
std::optional<Result<Asset>> load_embedded(std::string_view key) {
  for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFiles[i];
    if (key != f.key) continue;
    Asset a{std::string(f.decoded_size, '\0'), mime_type_for(key)};
    if (!f.compressed) {
      a.bytes.assign(reinterpret_cast<const char*>(f.data), f.stored_size);
      return a;
    }
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which must
    // equal the recorded size.
    size_t size = a.bytes.size();
    if (BrotliDecoderDecompress(f.stored_size, f.data, &size, reinterpret_cast<uint8_t*>(a.bytes.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != f.decoded_size) {
      return fail("embedded file " + std::string(key) + " is damaged");
    }
    return a;
  }
  return std::nullopt;
}

std::string embedded_text(std::string_view key) {
  auto file = load_embedded(key);
  // A missing file, a damaged one and an empty one all look the same to the caller.
  return file && *file ? std::move((*file)->bytes) : std::string();
}

}  // namespace fw::context
