/*
 * Stores which rows hold a value and converts between a row id and its rank among those rows. Rows
 * are grouped by their upper 16 bits into blocks, and a block is kept either as a sorted list of
 * 16-bit positions or, when it has many values, as a bitmap with running counts. The row count is
 * written first, then the block data, then a table of the non-empty blocks, so opening works from
 * the back and builds one summary for each block, empty ones included. Lookups by row search
 * inside a single block, while the select cursor only moves forward and needs its ranks in
 * ascending order.
 */
#include "teralith_columnar/column_index/optional_index.hpp"

#include <algorithm>
#include <bit>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_common/vint.hpp"

namespace teralith::columnar {

using common::IoResult;

namespace {

uint64_t mini_bits(std::span<const uint8_t> block, uint32_t m) {
  return common::load_le<uint64_t>(block.subspan(m * kMiniBlockBytes, 8));
}
// Counts the set bits in the block's earlier mini blocks. It fits 16 bits even in a full block,
// where the last mini block has 65,536 - 64 = 65,472 before it.
uint16_t mini_rank(std::span<const uint8_t> block, uint32_t m) {
  return common::load_le<uint16_t>(block.subspan(m * kMiniBlockBytes + 8, 2));
}
uint16_t sparse_at(std::span<const uint8_t> block, uint32_t i) { return common::load_le<uint16_t>(block.subspan(2 * i, 2)); }

// Position of the first sparse value not below p.
uint32_t sparse_lower_bound(std::span<const uint8_t> block, uint32_t n, uint16_t p) {
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (sparse_at(block, mid) < p) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// A shift by 64 is undefined, hence the separate case for bit 0. For bit 3 the mask is 0b111.
uint64_t bits_below(uint64_t bits, uint32_t bit) { return bit == 0 ? 0 : bits & (~uint64_t{0} >> (64 - bit)); }

common::IoError invalid_optional_index() { return common::invalid_data("Invalid data"); }

}  // namespace

IoResult<OptionalIndex> OptionalIndex::open(heldbytes::HeldBytes bytes) {
  if (bytes.len() < 2) return std::unexpected(invalid_optional_index());
  const size_t n = bytes.len();
  const uint16_t num_entries = common::load_le<uint16_t>(bytes.as_span().subspan(n - 2));
  std::span<const uint8_t> front = bytes.as_span().first(n - 2);
  const size_t before = front.size();
  const uint64_t num_rows = FW_TRY(common::VInt::deserialize(front));
  if (num_rows > 0xFFFFFFFFu) return std::unexpected(invalid_optional_index());
  const size_t vint_len = before - front.size();
  // The table length is checked before it is subtracted from the front's size, which would
  // otherwise wrap.
  const uint64_t table_len = 4 * uint64_t{num_entries};
  if (table_len > front.size()) return std::unexpected(invalid_optional_index());
  OptionalIndex index;
  index.num_rows_ = static_cast<uint32_t>(num_rows);
  index.block_data_ = bytes.slice(vint_len, vint_len + front.size() - table_len);
  std::span<const uint8_t> table = front.subspan(front.size() - table_len);
  // Rounds up in 64 bits: 65,537 rows need two blocks, and a row count near the u32 limit does not
  // overflow.
  const uint64_t num_blocks = (num_rows + kElementsPerBlock - 1) / kElementsPerBlock;
  auto summaries = std::make_shared<std::vector<BlockSummary>>();
  uint64_t rows_before = 0, data_offset = 0;
  for (uint16_t e = 0; e < num_entries; ++e) {
    const uint32_t entry = common::load_le<uint32_t>(table.subspan(4 * e, 4));
    // The low half is the block number and the high half the count minus one, because a full
    // block's 65,536 does not fit 16 bits. Entry 0x00020001 means block 1 with three values.
    const uint32_t block = entry & 0xFFFF, count = (entry >> 16) + 1;
    // Block numbers must rise strictly and stay below the block count. Blocks skipped between two
    // entries then get empty summaries, so a block number can index the vector directly.
    if (block < summaries->size() || block >= num_blocks) return std::unexpected(invalid_optional_index());
    while (summaries->size() < block) summaries->push_back({false, 0, uint32_t(rows_before), uint32_t(data_offset)});
    const bool dense = count >= kDenseBlockThreshold;
    summaries->push_back({dense, count, uint32_t(rows_before), uint32_t(data_offset)});
    rows_before += count;
    data_offset += dense ? kDenseBlockBytes : 2 * count;
  }
  // Offsets only grow, so checking the final totals covers the earlier blocks as well. The
  // trailing empty blocks are filled in afterwards, since rank indexes a summary for any row below
  // num_rows_.
  if (data_offset > index.block_data_.len() || rows_before > num_rows) return std::unexpected(invalid_optional_index());
  while (summaries->size() < num_blocks) summaries->push_back({false, 0, uint32_t(rows_before), uint32_t(data_offset)});
  index.num_non_null_rows_ = static_cast<uint32_t>(rows_before);
  index.summaries_ = std::move(summaries);
  return index;
}

std::optional<uint32_t> OptionalIndex::rank_if_exists(RowId row) const {
  const uint32_t b = row >> 16;
  if (b >= summaries_->size()) return std::nullopt;
  const BlockSummary& s = (*summaries_)[b];
  const uint16_t p = static_cast<uint16_t>(row & 0xFFFF);
  const std::span<const uint8_t> block = block_bytes(s);
  if (s.dense) {
    const uint32_t m = p / 64;
    const uint64_t bits = mini_bits(block, m);
    if (((bits >> (p % 64)) & 1) == 0) return std::nullopt;
    // The rank adds up three counts: values in earlier blocks, values in earlier mini blocks, and
    // set bits below this one. Position 130 is bit 2 of mini block 2.
    return s.rows_before + mini_rank(block, m) + static_cast<uint32_t>(std::popcount(bits_below(bits, p % 64)));
  }
  const uint32_t i = sparse_lower_bound(block, s.num_values, p);
  // The end test comes first, as a position above the last stored one would read past the block.
  if (i == s.num_values || sparse_at(block, i) != p) return std::nullopt;
  return s.rows_before + i;
}

// Counts the non-null rows below row, whether or not row itself has a value. A row at or past the
// end yields the total, so the difference of two ranks counts the values in a range of rows.
uint32_t OptionalIndex::rank(RowId row) const {
  if (row >= num_rows_) return num_non_null_rows_;
  const BlockSummary& s = (*summaries_)[row >> 16];
  const uint16_t p = static_cast<uint16_t>(row & 0xFFFF);
  const std::span<const uint8_t> block = block_bytes(s);
  if (s.dense) {
    const uint32_t m = p / 64;
    return s.rows_before + mini_rank(block, m) + static_cast<uint32_t>(std::popcount(bits_below(mini_bits(block, m), p % 64)));
  }
  return s.rows_before + sparse_lower_bound(block, s.num_values, p);
}

OptionalIndexSelectCursor OptionalIndex::select_cursor() const { return OptionalIndexSelectCursor(*this); }

// Replaces each rank by its row id in place. The ranks share one cursor, so they must be in
// ascending order; repeats are fine.
void OptionalIndex::select_batch(std::span<uint32_t> ranks) const {
  OptionalIndexSelectCursor cursor(*this);
  for (uint32_t& r : ranks) r = cursor.select(r);
}

std::vector<RowId> OptionalIndex::rows(uint32_t offset) const {
  std::vector<RowId> out;
  out.reserve(num_non_null_rows_);
  OptionalIndexSelectCursor cursor(*this);
  for (uint32_t k = 0; k < num_non_null_rows_; ++k) out.push_back(cursor.select(k) + offset);
  return out;
}

void OptionalIndexSelectCursor::enter_block(size_t block) {
  const auto& summaries = *index_->summaries_;
  block_ = block;
  entered_ = true;
  const BlockSummary& s = summaries[block];
  rows_before_ = s.rows_before;
  // The last block has no successor, so its limit is the largest u32 and select stays in it for
  // smaller ranks.
  next_block_rank_ = block + 1 < summaries.size() ? summaries[block + 1].rows_before : 0xFFFFFFFFu;
  bytes_ = index_->block_bytes(s);
  dense_ = s.dense;
  mini_block_ = 0;
}

RowId OptionalIndexSelectCursor::select(uint32_t k) {
  const auto& summaries = *index_->summaries_;
  if (summaries.empty()) return 0;
  if (!entered_ || k >= next_block_rank_) {
    // The walk resumes at the current block, so a run of ascending ranks passes over the summaries
    // once. With rows_before of 0, 4, 4, 9 and k = 4 it stops at block 2.
    size_t b = entered_ ? block_ : 0;
    // The last block whose rows_before is at or below k; empty blocks share their
    // successor's rows_before and are skipped by this.
    while (b + 1 < summaries.size() && summaries[b + 1].rows_before <= k) ++b;
    enter_block(b);
  }
  const uint32_t base = static_cast<uint32_t>(block_) << 16;
  const uint32_t j = k - rows_before_;
  if (!dense_) {
    const uint32_t n = static_cast<uint32_t>(bytes_.size() / 2);
    // A rank past the end is clamped to the last stored position, and an empty block answers with
    // its first row.
    return n == 0 ? base : base + sparse_at(bytes_, std::min(j, n - 1));
  }
  while (mini_block_ + 1 < kMiniBlocks && mini_rank(bytes_, mini_block_ + 1) <= j) ++mini_block_;
  // The loop above stops at the last mini block whose count is at or below j, passing empty ones
  // on the way. Clearing the lowest set bit once for each value to skip leaves the answer lowest:
  // 0b10110 with one skip becomes 0b10100, bit 2.
  uint64_t bits = mini_bits(bytes_, mini_block_);
  for (uint32_t skip = j - mini_rank(bytes_, mini_block_); skip > 0 && bits != 0; --skip) bits &= bits - 1;
  if (bits == 0) return base + 64 * mini_block_;  // only damaged data gets here
  return base + 64 * mini_block_ + static_cast<uint32_t>(std::countr_zero(bits));
}

namespace {

// Positions must be ascending, because a mini block is written out as soon as a later one is
// reached. Empty mini blocks are written too, with the running count, so that any of them can be
// found by multiplication.
void write_dense_block(const std::vector<uint16_t>& positions, std::vector<uint8_t>& out) {
  uint32_t rank = 0, mini = 0;
  uint64_t bits = 0;
  auto emit = [&](uint64_t b, uint32_t r) {
    common::append_le<uint64_t>(b, out);
    common::append_le<uint16_t>(static_cast<uint16_t>(r), out);
  };
  for (uint16_t p : positions) {
    const uint32_t m = p / 64;
    while (mini < m) {
      emit(bits, rank);
      rank += static_cast<uint32_t>(std::popcount(bits));
      bits = 0;
      ++mini;
    }
    bits |= uint64_t{1} << (p % 64);
  }
  // The mini block still being filled is written here, then the rest of the block is padded with
  // empty ones.
  emit(bits, rank);
  rank += static_cast<uint32_t>(std::popcount(bits));
  for (++mini; mini < kMiniBlocks; ++mini) emit(0, rank);
}

}  // namespace

// Returns the number of bytes written. Rows must arrive in ascending order: a block is written
// when the next one starts, and open refuses a table whose block numbers do not rise.
IoResult<uint64_t> serialize_optional_index(const Iterable<RowId>& rows, uint32_t num_rows, common::Write& out) {
  std::vector<uint8_t> buf;
  common::VInt::serialize_into_vec(num_rows, buf);
  std::vector<uint32_t> table;
  std::vector<uint16_t> positions;
  uint32_t current_block = 0;
  uint64_t written = 0;
  auto write_block = [&]() -> IoResult<void> {
    // Nothing is written for a block without values, as when the first row lies beyond block 0 or
    // there are no rows at all. The row count then waits in buf for a later write.
    if (positions.empty()) return {};
    if (positions.size() >= kDenseBlockThreshold) {
      write_dense_block(positions, buf);
    } else {
      for (uint16_t p : positions) common::append_le<uint16_t>(p, buf);
    }
    table.push_back(static_cast<uint32_t>(positions.size() - 1) << 16 | current_block);
    positions.clear();
    written += buf.size();
    FW_TRY(out.write_all(buf));
    buf.clear();
    return {};
  };
  auto it = rows.boxed_iter();
  while (auto row = it->next()) {
    const uint32_t block = *row >> 16;
    if (block != current_block) {
      FW_TRY(write_block());
      current_block = block;
    }
    positions.push_back(static_cast<uint16_t>(*row & 0xFFFF));
  }
  FW_TRY(write_block());
  // The table and its entry count come last, since the number of non-empty blocks is known only
  // after the rows have been read. The reader finds the count in the final two bytes.
  for (uint32_t entry : table) common::append_le<uint32_t>(entry, buf);
  common::append_le<uint16_t>(static_cast<uint16_t>(table.size()), buf);
  written += buf.size();
  FW_TRY(out.write_all(buf));
  return written;
}

// Goes through the serialized form, so an index built in memory has the same layout as a stored
// one. The rows must be ascending and below num_rows, because the result of open is used
// unchecked.
OptionalIndex OptionalIndex::for_rows(std::span<const RowId> rows, uint32_t num_rows) {
  std::vector<uint8_t> bytes;
  common::VecWriter w(bytes);
  SpanIterable<RowId> it(rows);
  (void)serialize_optional_index(it, num_rows, w);
  return *open(heldbytes::HeldBytes(std::move(bytes)));
}

}  // namespace teralith::columnar
