// The block index of an opened table, in one of three forms: the version-3 FST with its
// block-address store, the version-2 list of block entries, or a single block spanning
// the whole block section (version-3 tables of fewer than 2 blocks).
//
// Thread safety: immutable.

#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "block_addr_store.hpp"
#include "heldbytes/held_bytes.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_fst/fst.hpp"
#include "teralith_sstable/sstable_writer.hpp"

namespace teralith::sstable {

common::IoError sstable_corruption();

class SSTableIndex {
 public:
  static SSTableIndex single(BlockAddr addr) { return SSTableIndex(Single{addr}); }
  // Fails (with "SSTable corruption") when the lengths do not fit the bytes or the FST
  // is damaged.
  static common::IoResult<SSTableIndex> load_v3(common::HeldBytes bytes, uint64_t fst_len);
  static common::IoResult<SSTableIndex> load_v2(common::HeldBytes bytes);

  // The first block whose bound key is at or above `key`; none past every block.
  common::IoResult<std::optional<uint64_t>> locate_with_key(std::span<const uint8_t> key) const;
  // The last block whose first ordinal is at or below `ord`, with its address.
  std::optional<std::pair<uint64_t, BlockAddr>> locate_with_ord(uint64_t ord) const;
  std::optional<BlockAddr> get_block(uint64_t block) const;

 private:
  struct Single {
    BlockAddr addr;
  };
  struct V3 {
    fst::Map map;
    BlockAddrStore store;
  };
  struct V2 {
    std::vector<BlockEntry> blocks;
  };
  explicit SSTableIndex(std::variant<Single, V3, V2> form) : form_(std::move(form)) {}
  std::variant<Single, V3, V2> form_;
};

}  // namespace teralith::sstable
