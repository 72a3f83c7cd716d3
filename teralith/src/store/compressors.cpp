/*
 * Compresses and restores single store blocks. Without a compressor the bytes are copied as they
 * are; otherwise a block is stored as its uncompressed length in four little-endian bytes followed
 * by LZ4 data. The prefix is needed because raw LZ4 data does not record its output size.
 */
#include "store/compressors.hpp"

#include <lz4.h>

#include <memory>
#include <string>

#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

// LZ4 turns one input byte into at most 255 output bytes (plus the last literals).
constexpr uint64_t kMaxLz4Ratio = 255;

}  // namespace

// Replaces whatever out held. After an error its contents are not a usable block.
common::IoResult<void> compress_block(Compressor compressor, std::span<const uint8_t> block, std::vector<uint8_t>& out) {
  out.clear();
  if (compressor == Compressor::None) {
    out.assign(block.begin(), block.end());
    return {};
  }
  // Has to come before the cast, since LZ4 takes its lengths as int.
  if (block.size() > LZ4_MAX_INPUT_SIZE) {
    return std::unexpected(common::invalid_data("lz4: input of " + std::to_string(block.size()) + " bytes is too large"));
  }
  const int source_len = static_cast<int>(block.size());
  const int bound = LZ4_compressBound(source_len);
  common::append_le<uint32_t>(static_cast<uint32_t>(block.size()), out);
  // Makes room for the worst case behind the prefix; the second resize cuts this down to the bytes
  // really written.
  out.resize(4 + static_cast<size_t>(bound));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(block.data()),
                                           reinterpret_cast<char*>(out.data() + 4), source_len, bound);
  if (written <= 0) return std::unexpected(common::invalid_data("lz4: compression failed"));
  out.resize(4 + static_cast<size_t>(written));
  return {};
}

common::IoResult<heldbytes::HeldBytes> decompress_block(Compressor compressor, std::span<const uint8_t> stored) {
  if (compressor == Compressor::None) return heldbytes::HeldBytes(std::vector<uint8_t>(stored.begin(), stored.end()));
  if (stored.size() < 4) return std::unexpected(common::invalid_data("lz4 block shorter than its length prefix"));
  const uint32_t n = common::load_le<uint32_t>(stored);
  const auto data = stored.subspan(4);
  // Rejects an implausible length before allocating for it: 10 compressed bytes may claim at most
  // 10 * 255 + 16 = 2566.
  if (n > data.size() * kMaxLz4Ratio + 16 || data.size() > LZ4_MAX_INPUT_SIZE) {
    return std::unexpected(common::invalid_data("lz4 block claims " + std::to_string(n) + " bytes from " +
                                                std::to_string(data.size()) + " compressed bytes"));
  }
  // Left unset: every byte is written by the decompression, which is checked below. Zeroing
  // the block first cost about a tenth of reading a document.
  std::shared_ptr<uint8_t[]> out = std::make_shared_for_overwrite<uint8_t[]>(n);
  // Passing n as the capacity keeps LZ4 from writing past the buffer, even on damaged data.
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.get()),
                                      static_cast<int>(data.size()), static_cast<int>(n));
  if (got < 0) return std::unexpected(common::invalid_data("lz4: malformed block data"));
  if (static_cast<uint32_t>(got) != n) {
    return std::unexpected(common::invalid_data("doc store block not completely decompressed, data corruption"));
  }
  // Taken before out is moved from, as out.get() would be null afterwards. The returned block
  // shares ownership of the buffer, which keeps this span valid.
  const std::span<const uint8_t> bytes(out.get(), n);
  return heldbytes::HeldBytes(std::move(out), bytes);
}

}  // namespace teralith
