#pragma once

// Block compression of the document store, through the system's liblz4.
//
// lz4 stored block: u32 LE uncompressed length n, then the LZ4 block-format data. The
// reader never makes a block larger than n, and refuses an n that the compressed bytes
// cannot produce (LZ4 expands at most 255-fold), so a damaged length cannot make it
// allocate gigabytes.
//
// Thread safety: pure functions.

#include <cstdint>
#include <span>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith/index/index_settings.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

// Replaces `out` with the stored form of `block`.
common::IoResult<void> compress_block(Compressor compressor, std::span<const uint8_t> block, std::vector<uint8_t>& out);
common::IoResult<heldbytes::HeldBytes> decompress_block(Compressor compressor, std::span<const uint8_t> stored);

}  // namespace teralith
