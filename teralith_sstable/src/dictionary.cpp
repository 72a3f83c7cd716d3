/*
 * Opens a sorted-string table and answers key lookups, ordinal lookups and range scans over it.
 * Opening reads the footer and the block index and leaves the key blocks unread. A lookup asks the
 * index which block could hold the key or ordinal, reads that block's bytes and walks it from its
 * first key. For a scan the builder holds the key bounds, the index narrows them to a byte range,
 * and the streamer trims the keys at both ends.
 */
#include "teralith_sstable/dictionary.hpp"

#include <algorithm>
#include <string>

#include "sstable_index.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith::sstable {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;

namespace {

// Index offset (8 bytes), key count (8) and version (4), little-endian.
constexpr uint64_t kFooterLen = 20;

bool less(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Version 3 ends its index with the FST length, just ahead of the footer, so that field is split
// off from the back. Version 2 has no such field: its whole index section is a run of delta-coded
// blocks.
IoResult<std::shared_ptr<const SSTableIndex>> load_index(uint32_t version, heldbytes::HeldBytes index_bytes,
                                                         uint64_t index_offset) {
  if (version == 2) {
    auto index = SSTableIndex::load_v2(std::move(index_bytes));
    if (!index) return std::unexpected(sstable_corruption());
    return std::make_shared<const SSTableIndex>(std::move(*index));
  }
  if (version != 3) {
    return std::unexpected(IoError(IoErrorKind::Other, "Unsupported sstable version, expected one of [2, 3], found " +
                                                           std::to_string(version)));
  }
  if (index_bytes.len() < 8) return std::unexpected(common::unexpected_eof());
  auto [index, fst_len_bytes] = index_bytes.rsplit(8);
  const uint64_t fst_len = common::load_le<uint64_t>(fst_len_bytes.as_span());
  // The writer puts 0 here for a table of fewer than two blocks. The one address then covers bytes
  // 0 to index_offset, end marker included.
  if (fst_len == 0) return std::make_shared<const SSTableIndex>(SSTableIndex::single({0, index_offset, 0}));
  auto v3 = SSTableIndex::load_v3(std::move(index), fst_len);
  if (!v3) return std::unexpected(v3.error());
  return std::make_shared<const SSTableIndex>(std::move(*v3));
}

}  // namespace

IoResult<Dictionary> Dictionary::open(const common::FileSlice& slice, ValueKind kind) {
  if (slice.num_bytes() < kFooterLen) return std::unexpected(common::unexpected_eof());
  auto [body, footer_slice] = slice.split_from_end(kFooterLen);
  const heldbytes::HeldBytes footer = FW_TRY(footer_slice.read_bytes());
  const uint64_t index_offset = common::load_le<uint64_t>(footer.as_span());
  const uint64_t key_count = common::load_le<uint64_t>(footer.as_span().subspan(8));
  const uint32_t version = common::load_le<uint32_t>(footer.as_span().subspan(16));
  if (index_offset > body.num_bytes()) return std::unexpected(sstable_corruption());
  // Every key takes at least its one-byte delta header, so a larger count is a lie that
  // would make readers size arrays by it.
  if (key_count > index_offset) return std::unexpected(sstable_corruption());
  auto [blocks, index_slice] = body.split(index_offset);
  heldbytes::HeldBytes index_bytes = FW_TRY(index_slice.read_bytes());
  auto index = FW_TRY(load_index(version, std::move(index_bytes), index_offset));
  return Dictionary(std::move(blocks), std::move(index), key_count, kind);
}

IoResult<Dictionary> Dictionary::from_bytes(heldbytes::HeldBytes bytes, ValueKind kind) {
  return open(common::FileSlice(std::move(bytes)), kind);
}

Dictionary Dictionary::empty(ValueKind kind) {
  return Dictionary(common::FileSlice(), std::make_shared<const SSTableIndex>(SSTableIndex::single({0, 0, 0})), 0,
                    kind);
}

SSTableStreamerBuilder Dictionary::stream_builder() const { return SSTableStreamerBuilder(*this); }

SSTableStreamerBuilder Dictionary::range(std::optional<std::vector<uint8_t>> lower_inclusive,
                                         std::optional<std::vector<uint8_t>> upper_exclusive) const {
  SSTableStreamerBuilder builder(*this);
  builder.lower_ = std::move(lower_inclusive);
  builder.upper_ = std::move(upper_exclusive);
  return builder;
}

// The upper bound is the prefix without its trailing 0xFF bytes, last byte raised by one: "a\xFF"
// gives "b", which is above each key starting with "a\xFF". An empty prefix, or one made of 0xFF
// bytes alone, has no such successor, so the scan runs to the end of the table.
SSTableStreamerBuilder Dictionary::keys_with_prefix(std::span<const uint8_t> prefix) const {
  std::vector<uint8_t> upper(prefix.begin(), prefix.end());
  while (!upper.empty() && upper.back() == 0xFF) upper.pop_back();
  std::optional<std::vector<uint8_t>> upper_bound;
  if (!upper.empty()) {
    ++upper.back();
    upper_bound = std::move(upper);
  }
  return range(std::vector<uint8_t>(prefix.begin(), prefix.end()), std::move(upper_bound));
}

IoResult<DeltaReader> Dictionary::delta_reader_between(uint64_t start, uint64_t end) const {
  if (start > end || end > blocks_.num_bytes()) return std::unexpected(sstable_corruption());
  heldbytes::HeldBytes bytes = FW_TRY(blocks_.read_bytes_slice({start, end}));
  return DeltaReader(std::move(bytes), kind_);
}

IoResult<DeltaReader> Dictionary::delta_reader_for_block(const BlockAddr& addr) const {
  return delta_reader_between(addr.start, addr.end);
}

IoResult<DeltaReader> Dictionary::delta_reader_for_key_range(const std::vector<uint8_t>* lower,
                                                             const std::vector<uint8_t>* upper) const {
  uint64_t start = 0;
  if (lower != nullptr) {
    const auto first = FW_TRY(index_->locate_with_key(*lower));
    const auto addr = first ? index_->get_block(*first) : std::nullopt;
    if (!addr) return DeltaReader(heldbytes::HeldBytes(), kind_);
    start = addr->start;
  }
  uint64_t end = blocks_.num_bytes();
  if (upper != nullptr) {
    const auto last = FW_TRY(index_->locate_with_key(*upper));
    const auto addr = last ? index_->get_block(*last) : std::nullopt;
    // The block that may hold the upper bound is read whole; the streamer stops at the exact key.
    // For a bound past the last block, end stays at the end of the block section.
    if (addr) end = addr->end;
  }
  return delta_reader_between(start, end);
}

// A failed index lookup and a key past the last block both come back as nullopt, so a caller can't
// tell them apart.
std::optional<BlockAddr> Dictionary::block_with_key(std::span<const uint8_t> key) const {
  auto block = index_->locate_with_key(key);
  if (!block || !*block) return std::nullopt;
  return index_->get_block(**block);
}

// Counts the keys below `key` in its block and adds the block's first ordinal, so an absent key
// gets the ordinal of the next key above it. With keys "b" and "d", "c" stops at "d" with count 1
// and returns {false, 1}.
IoResult<Dictionary::OrdinalLookup> Dictionary::ordinal_of_key(std::span<const uint8_t> key) const {
  const auto block = FW_TRY(index_->locate_with_key(key));
  const auto addr = block ? index_->get_block(*block) : std::nullopt;
  // Past the last block the ordinal is the largest uint64_t.
  if (!addr) return OrdinalLookup{false, ~uint64_t{0}};
  DeltaReader reader = FW_TRY(delta_reader_for_block(*addr));
  uint64_t count = 0;
  while (true) {
    const bool more = FW_TRY(reader.advance());
    if (!more) break;
    const std::span<const uint8_t> k = reader.key();
    if (std::ranges::equal(k, key)) return OrdinalLookup{true, addr->first_ord + count};
    if (less(key, k)) break;
    ++count;
  }
  return OrdinalLookup{false, addr->first_ord + count};
}

IoResult<bool> Dictionary::ord_to_term(uint64_t ord, std::vector<uint8_t>& key) const {
  if (ord >= key_count_) return false;
  const auto located = index_->locate_with_ord(ord);
  // Without the first_ord check the loop below could run zero times, and the key would be taken
  // from a reader that was not yet advanced.
  if (!located || located->second.first_ord > ord) return std::unexpected(sstable_corruption());
  DeltaReader reader = FW_TRY(delta_reader_for_block(located->second));
  for (uint64_t i = located->second.first_ord; i <= ord; ++i) {
    const bool more = FW_TRY(reader.advance());
    if (!more) return std::unexpected(sstable_corruption());
  }
  key.assign(reader.key().begin(), reader.key().end());
  return true;
}

IoResult<std::pair<OrdBound, OrdBound>> Dictionary::ord_bounds_for_key_bounds(const KeyBound& lower,
                                                                              const KeyBound& upper) const {
  using Kind = KeyBound::Kind;
  // An absent key resolves to the first ordinal above it. As a lower bound that ordinal is inside
  // the range, whatever the bound's kind was; as an upper bound it is outside. An absent key
  // between ordinals 6 and 7 becomes Included 7 or Excluded 7.
  auto convert = [&](const KeyBound& bound, bool is_lower) -> IoResult<OrdBound> {
    if (bound.kind == Kind::Unbounded) return OrdBound{};
    const OrdinalLookup found = FW_TRY(ordinal_of_key(bound.key));
    Kind kind;
    if (is_lower) {
      kind = (bound.kind == Kind::Excluded && found.found) ? Kind::Excluded : Kind::Included;
    } else {
      kind = (bound.kind == Kind::Included && found.found) ? Kind::Included : Kind::Excluded;
    }
    return OrdBound{kind, found.ord};
  };
  const OrdBound lo = FW_TRY(convert(lower, true));
  const OrdBound hi = FW_TRY(convert(upper, false));
  return std::make_pair(lo, hi);
}

IoResult<SSTableStreamer> SSTableStreamerBuilder::open_stream() const {
  DeltaReader reader = FW_TRY(dict_->delta_reader_for_key_range(lower_ ? &*lower_ : nullptr,
                                                                 upper_ ? &*upper_ : nullptr));
  std::optional<uint64_t> ord;
  if (lower_) {
    const auto addr = dict_->block_with_key(*lower_);
    // advance() adds one before it reports a key, so the counter starts one below the block's
    // first ordinal. For a block starting at 0 it stays empty and the first advance sets 0.
    if (addr && addr->first_ord > 0) ord = addr->first_ord - 1;
  }
  return SSTableStreamer(std::move(reader), ord, lower_, upper_);
}

IoResult<bool> SSTableStreamer::advance() {
  while (true) {
    const bool more = FW_TRY(reader_.advance());
    if (!more) return false;
    // Keys skipped below the lower bound are counted too, since the starting ordinal belongs to
    // the block and not to the bound.
    ord_ = ord_ ? *ord_ + 1 : 0;
    const std::span<const uint8_t> k = reader_.key();
    if (lower_) {
      if (less(k, *lower_)) continue;
      // Keys ascend, so once one passes the lower bound the test can be dropped.
      lower_.reset();
    }
    if (upper_ && !less(k, *upper_)) return false;
    return true;
  }
}

}  // namespace teralith::sstable
