// OptionalIndex: a sorted set of rows below num_rows (the documents of a column that
// have a value), with rank and select.
//
// Bytes: VInt num_rows; the non-empty blocks of 65,536 rows in ascending order; a block
// table of one u32 LE per non-empty block ((row count - 1) << 16 | block number); u16 LE
// number of table entries. A block with 5,120 rows or more is dense: 1,024 mini blocks of
// 10 bytes (u64 LE bits of 64 rows, then u16 LE rank: rows set in the block's earlier
// mini blocks); a smaller block is sparse: its row positions (row & 0xFFFF) as ascending
// u16 LE values. Where a block's bytes begin follows from the counts.
//
// Opening checks the table against the bytes (increasing block numbers inside num_rows,
// data lengths) and refuses a damaged index with invalid data.
//
// Thread safety: immutable and shared; a select cursor belongs to one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"
#include "teralith_columnar/iterable.hpp"
#include "teralith_columnar/value.hpp"

namespace teralith::columnar {

inline constexpr uint32_t kDenseBlockThreshold = 5120;
inline constexpr uint32_t kElementsPerBlock = 1u << 16;
inline constexpr uint32_t kMiniBlocks = 1024;
inline constexpr uint32_t kMiniBlockBytes = 10;
inline constexpr uint32_t kDenseBlockBytes = kMiniBlocks * kMiniBlockBytes;

struct BlockSummary {
  bool dense = false;
  uint32_t num_values = 0;  // rows of the set in the block
  uint32_t rows_before = 0;
  uint32_t data_offset = 0;
};

class OptionalIndexSelectCursor;

class OptionalIndex {
 public:
  static common::IoResult<OptionalIndex> open(common::HeldBytes bytes);
  // Builds the bytes of and opens an index over ascending rows (for tests and merges).
  static OptionalIndex for_rows(std::span<const RowId> rows, uint32_t num_rows);

  uint32_t num_docs() const { return num_rows_; }
  uint32_t num_non_nulls() const { return num_non_null_rows_; }
  bool contains(RowId row) const { return rank_if_exists(row).has_value(); }
  // Number of rows of the set below `row`.
  uint32_t rank(RowId row) const;
  std::optional<uint32_t> rank_if_exists(RowId row) const;
  OptionalIndexSelectCursor select_cursor() const;
  // Replaces each rank (ascending) with its row.
  void select_batch(std::span<uint32_t> ranks) const;
  // Every row of the set, ascending, plus `offset`.
  std::vector<RowId> rows(uint32_t offset = 0) const;
  size_t num_blocks() const { return summaries_->size(); }
  const BlockSummary& summary(size_t block) const { return (*summaries_)[block]; }

 private:
  friend class OptionalIndexSelectCursor;
  std::span<const uint8_t> block_bytes(const BlockSummary& s) const {
    return block_data_.as_span().subspan(s.data_offset, s.dense ? kDenseBlockBytes : 2 * s.num_values);
  }
  uint32_t num_rows_ = 0;
  uint32_t num_non_null_rows_ = 0;
  common::HeldBytes block_data_;
  std::shared_ptr<const std::vector<BlockSummary>> summaries_ = std::make_shared<std::vector<BlockSummary>>();
};

class OptionalIndexSelectCursor {
 public:
  explicit OptionalIndexSelectCursor(const OptionalIndex& index) : index_(&index) {}
  // The row of rank k. REQUIRES: k < num_non_nulls and never below an earlier k.
  RowId select(uint32_t k);

 private:
  void enter_block(size_t block);
  const OptionalIndex* index_;
  size_t block_ = 0;
  bool entered_ = false;
  uint32_t rows_before_ = 0;
  uint32_t next_block_rank_ = 0;
  std::span<const uint8_t> bytes_;
  bool dense_ = false;
  uint32_t mini_block_ = 0;
};

// Writes the optional-index bytes of ascending `rows` below num_rows; gives the count.
common::IoResult<uint64_t> serialize_optional_index(const Iterable<RowId>& rows, uint32_t num_rows,
                                                    common::Write& out);

}  // namespace teralith::columnar
