// DocStoreFooter: the last 28 bytes of a document store's body.
//   0   u32  doc store version: 2 is written; 1 and 2 are read (1 keeps dates in
//            microseconds; only the stored-document reader cares)
//   4   u64  skip index offset: the length of the block data
//   12  u8   compressor id: 0 none, 1 lz4
//   13  15   reserved: written as zeros, not checked on reading
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "teralith/index/index_settings.hpp"
#include "teralith_common/file_slice.hpp"

namespace teralith {

inline constexpr uint32_t kDocStoreVersion = 2;

struct DocStoreFooter {
  static constexpr size_t SIZE_IN_BYTES = 28;
  uint32_t doc_store_version = kDocStoreVersion;
  uint64_t offset = 0;
  Compressor compressor = Compressor::None;

  void serialize(std::vector<uint8_t>& out) const;
  // The footer and the body without it. A body shorter than the footer is an unexpected
  // end of file; an unknown version or compressor id is invalid data.
  static common::IoResult<std::pair<DocStoreFooter, common::FileSlice>> extract(const common::FileSlice& body);
};

}  // namespace teralith
