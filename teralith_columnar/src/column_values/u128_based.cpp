/*
 * Stores 128-bit values by mapping them to dense codes of at most 32 bits and bit-packing those.
 * Writing gathers the distinct values, picks the gaps between them worth leaving out, then packs
 * one code per value and appends a footer with the minimum, maximum, count, code width and kept
 * ranges. The input is iterated twice and must yield the same values both times. Opening parses
 * the footer from the end into a Decompressor, on which two readers are built: one gives back the
 * values, the other exposes the codes. The mapping preserves order, so a range of values can be
 * searched as a range of codes without decoding rows.
 */
#include "teralith_columnar/column_values/u128_based.hpp"

#include <algorithm>
#include <queue>

#include "teralith_bitpacker/bit_packer.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_common/vint.hpp"

namespace teralith::columnar {

using common::IoResult;

namespace {

constexpr U128 kMax = ~U128{0};

// Gives 0 for 0, 8 for 255 and 9 for 256.
uint32_t bit_length(U128 v) {
  uint32_t n = 0;
  while (v != 0) ++n, v >>= 1;
  return n;
}

// A run of absent values with both ends included. The ordering makes the priority queue return the
// largest run first and, among equal sizes, the one that starts lowest. The size would wrap to 0
// only for the whole 128-bit range, which cannot occur because at least one value is present.
struct Blank {
  U128 start, end;
  U128 size() const { return end - start + 1; }
  bool operator<(const Blank& o) const { return size() < o.size() || (size() == o.size() && start > o.start); }
};

}  // namespace

CompactSpace::CompactSpace(std::vector<std::pair<U128, U128>> ranges) {
  // Codes start at 1, so 0 belongs to no range. Ranges 10..12 and 100..101 get codes 1 to 3 and 4
  // to 5. They must be ascending and disjoint, as the lookups below are binary searches.
  uint32_t next = 1;
  for (auto [s, e] : ranges) {
    ranges_.push_back(RangeMapping{s, e, next});
    next += static_cast<uint32_t>(e - s + 1);
  }
}

// For a value outside the ranges, position is the index of the first range above it, or the number
// of ranges if there is none. With ranges 10..12 and 100..101, value 11 has code 2, while 50 is
// uncovered at position 1.
CompactSpace::Lookup CompactSpace::u128_to_compact(U128 value) const {
  auto it = std::partition_point(ranges_.begin(), ranges_.end(), [&](const RangeMapping& r) { return r.end < value; });
  if (it != ranges_.end() && it->start <= value) {
    return {true, it->compact_start + static_cast<uint32_t>(value - it->start), 0};
  }
  return {false, 0, static_cast<size_t>(it - ranges_.begin())};
}

// Finds the last range that starts at or below the code and adds the distance into it. Code 0 and
// an empty space both give 0.
U128 CompactSpace::compact_to_u128(uint32_t code) const {
  auto it = std::partition_point(ranges_.begin(), ranges_.end(),
                                 [&](const RangeMapping& r) { return r.compact_start <= code; });
  if (it == ranges_.begin() || code == 0) return 0;
  --it;
  return it->start + (code - it->compact_start);
}

void CompactSpace::serialize(std::vector<uint8_t>& out) const {
  common::VInt::serialize_into_vec(ranges_.size(), out);
  U128 prev_end = 0;
  // Each range is stored as its distance from the previous end and its length minus one, which
  // keeps the numbers short: 10..12 and 100..101 become 10, 2, 88, 1.
  for (const RangeMapping& r : ranges_) {
    common::serialize_vint_u128(r.start - prev_end, out);
    common::serialize_vint_u128(r.end - r.start, out);
    prev_end = r.end;
  }
}

CompactSpace get_compact_space(const std::set<U128>& values, uint32_t total_num_values, uint32_t cost_per_blank) {
  // An empty column still gets one range, so that the space has a code and a non-zero width.
  if (values.empty()) return CompactSpace({{0, 0}});
  const U128 min = *values.begin(), max = *values.rbegin();
  std::priority_queue<Blank> candidates;
  for (auto it = values.begin(), next = std::next(it); next != values.end(); ++it, ++next) {
    // Only gaps of three or more absent values are considered: 10 and 14 leave the blank 11..13.
    if (*next - *it >= 4) candidates.push(Blank{*it + 1, *next - 1});
  }
  std::vector<Blank> committed;
  // The space below the minimum and above the maximum is left out without weighing its cost.
  if (min > 0) committed.push_back({0, min - 1});
  if (max < kMax) committed.push_back({max + 1, kMax});
  // The span from 0 to the largest value has 2^128 members, which would wrap to 0, so it is
  // counted as one less.
  U128 amplitude = max - min == kMax ? kMax : max - min + 1;
  uint32_t bits = bit_length(amplitude);
  std::vector<Blank> staged;
  U128 staged_sum = 0;
  while (!candidates.empty()) {
    staged.push_back(candidates.top());
    candidates.pop();
    staged_sum += staged.back().size();
    const U128 new_amplitude = amplitude - staged_sum;
    const uint32_t new_bits = bit_length(new_amplitude);
    // A blank that does not shorten the codes stays staged, since several together may still save
    // a bit.
    if (new_bits == bits) continue;
    // Once codes fit 32 bits, the staged blanks must save more bits over all values than they cost
    // to describe. Saving 2 bits on 100 values justifies them only while their total cost is below
    // 200. Above 32 bits the cost is ignored, because such codes cannot be stored at all.
    if (bits <= 32 && uint64_t{staged.size()} * cost_per_blank >= uint64_t{total_num_values} * (bits - new_bits)) continue;
    amplitude = new_amplitude;
    bits = new_bits;
    committed.insert(committed.end(), staged.begin(), staged.end());
    staged.clear();
    staged_sum = 0;
  }
  if (committed.empty() && !staged.empty()) committed.push_back(staged.front());
  // Blanks were committed by size, but the ranges are their complement and need them by position.
  // Blanks left in staged are dropped, so their values keep codes.
  std::sort(committed.begin(), committed.end(), [](const Blank& a, const Blank& b) { return a.start < b.start; });
  std::vector<std::pair<U128, U128>> ranges;
  if (!committed.empty() && committed.front().start != 0) ranges.emplace_back(0, committed.front().start - 1);
  // At least one real value separates two blanks, so these ranges are not empty. Blanks 0..9,
  // 13..99 and 101 upward leave 10..12 and 100..100.
  for (size_t i = 0; i + 1 < committed.size(); ++i) ranges.emplace_back(committed[i].end + 1, committed[i + 1].start - 1);
  if (!committed.empty() && committed.back().end != kMax) ranges.emplace_back(committed.back().end + 1, kMax);
  if (ranges.empty()) ranges.emplace_back(0, 0);
  return CompactSpace(std::move(ranges));
}

IoResult<void> serialize_u128_column_values(const Iterable<U128>& values, common::Write& out) {
  std::set<U128> distinct;
  uint32_t num_vals = 0;
  for (auto it = values.boxed_iter(); auto v = it->next();) distinct.insert(*v), ++num_vals;
  const CompactSpace space = get_compact_space(distinct, num_vals, COST_PER_BLANK_IN_BITS);
  // Codes are 32 bits wide, so a space that needs more is refused before anything is written.
  if (bit_length(space.amplitude()) > 32 || space.amplitude() == 0) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "too many distinct values for a compact space"));
  }
  const uint8_t num_bits = static_cast<uint8_t>(bit_length(space.amplitude()));
  std::vector<uint8_t> buf;
  common::VInt::serialize_into_vec(num_vals, buf);
  buf.push_back(1);
  bitpacker::BitPacker packer;
  for (auto it = values.boxed_iter(); auto v = it->next();) {
    const auto code = space.u128_to_compact(*v);
    if (!code.covered) return std::unexpected(common::invalid_data("Could not convert value to compact_space. This is a bug."));
    packer.write(code.code, num_bits, buf);
    // Full buffers of 64 KiB are passed on, so memory for the codes does not grow with the column.
    if (buf.size() >= 1 << 16) {
      FW_TRY(out.write_all(buf));
      buf.clear();
    }
  }
  packer.flush(buf);
  // The footer opens with eight zero bytes, which the reader steps over without checking them.
  std::vector<uint8_t> footer(8, 0);
  const U128 min = distinct.empty() ? 0 : *distinct.begin(), max = distinct.empty() ? 0 : *distinct.rbegin();
  common::serialize_vint_u128(min, footer);
  common::serialize_vint_u128(max, footer);
  common::serialize_vint_u128(num_vals, footer);
  footer.push_back(num_bits);
  space.serialize(footer);
  buf.insert(buf.end(), footer.begin(), footer.end());
  // The footer's length goes last, so the reader can find its start from the end of the data.
  common::append_le<uint32_t>(static_cast<uint32_t>(footer.size()), buf);
  return out.write_all(buf);
}

namespace {

struct Decompressor {
  heldbytes::HeldBytes data;
  CompactSpace space;
  bitpacker::BitUnpacker unpacker{0};
  U128 min_value = 0, max_value = 0;
  uint32_t num_vals = 0;

  uint32_t code(RowId row) const { return static_cast<uint32_t>(unpacker.get(row, data.as_span())); }

  // Rows of [first, end) whose code lies in [lo, hi], replacing `out`.
  void rows_for_codes(uint32_t lo, uint32_t hi, RowId first, RowId end, std::vector<RowId>& out) const {
    // The end is capped at the number of values, as a caller may pass a larger one.
    unpacker.get_ids_for_value_range(lo, hi, first, std::min(end, num_vals), data.as_span(), out);
  }

  void rows_for_values(U128 from, U128 to, RowId first, RowId end, std::vector<RowId>& out) const {
    out.clear();
    if (from > to) return;
    const auto lo = space.u128_to_compact(from), hi = space.u128_to_compact(to);
    // Both bounds fall into the same gap, so nothing can match. Without this, 20..50 against
    // ranges 10..12 and 100..101 would become the inverted code range 4 to 3.
    if (!lo.covered && !hi.covered && lo.position == hi.position) return;
    const auto& ranges = space.ranges();
    uint32_t lo_code = lo.code, hi_code = hi.code;
    // An uncovered bound moves inward to the nearest code: up to the start of the next range for
    // the lower one, down to the end of the previous range for the upper one. With the same
    // ranges, 50..100 becomes code 4 alone.
    if (!lo.covered) {
      if (lo.position >= ranges.size()) return;
      lo_code = ranges[lo.position].compact_start;
    }
    if (!hi.covered) {
      if (hi.position == 0) return;
      hi_code = ranges[hi.position - 1].compact_end();
    }
    rows_for_codes(lo_code, hi_code, first, end, out);
  }
};

class U128Reader final : public ColumnValues<U128> {
 public:
  explicit U128Reader(Decompressor d) : d_(std::move(d)) {}
  U128 get_val(RowId row) const override { return d_.space.compact_to_u128(d_.code(row)); }
  U128 min_value() const override { return d_.min_value; }
  U128 max_value() const override { return d_.max_value; }
  uint32_t num_vals() const override { return d_.num_vals; }
  void get_row_ids_for_value_range(U128 lo, U128 hi, RowId s, RowId e, std::vector<RowId>& out) const override {
    d_.rows_for_values(lo, hi, s, e, out);
  }

 private:
  Decompressor d_;
};

// Hands out the codes themselves. They sort as the values do, but can be compared only within this
// column, since the ranges behind them depend on its values.
class CompactU64Reader final : public ColumnValues<uint64_t> {
 public:
  explicit CompactU64Reader(Decompressor d) : d_(std::move(d)) {}
  uint64_t get_val(RowId row) const override { return d_.code(row); }
  uint64_t min_value() const override { return d_.space.u128_to_compact(d_.min_value).code; }
  uint64_t max_value() const override { return d_.space.u128_to_compact(d_.max_value).code; }
  uint32_t num_vals() const override { return d_.num_vals; }
  void get_row_ids_for_value_range(uint64_t lo, uint64_t hi, RowId s, RowId e, std::vector<RowId>& out) const override {
    // Clamping keeps a large bound large; plain truncation would turn 2^32 + 5 into 5.
    auto clamp = [](uint64_t c) { return static_cast<uint32_t>(std::min<uint64_t>(c, 0xFFFFFFFFu)); };
    d_.rows_for_values(d_.space.compact_to_u128(clamp(lo)), d_.space.compact_to_u128(clamp(hi)), s, e, out);
  }

 private:
  Decompressor d_;
};

common::IoError damaged_compact_space() { return common::invalid_data("damaged compact space column"); }

IoResult<Decompressor> open_decompressor(heldbytes::HeldBytes bytes) {
  std::span<const uint8_t> cursor = bytes.as_span();
  // The leading count is read only to step over it; the one in the footer is used.
  FW_TRY(common::VInt::deserialize(cursor));
  if (cursor.empty()) return std::unexpected(common::unexpected_eof());
  if (cursor[0] != 1) return std::unexpected(common::invalid_data("Unknown codec type " + std::to_string(cursor[0])));
  cursor = cursor.subspan(1);
  if (cursor.size() < 4) return std::unexpected(damaged_compact_space());
  const uint32_t footer_len = common::load_le<uint32_t>(cursor.subspan(cursor.size() - 4));
  if (footer_len > cursor.size() - 4) return std::unexpected(damaged_compact_space());
  const size_t codes_len = cursor.size() - 4 - footer_len;
  std::span<const uint8_t> footer = cursor.subspan(codes_len, footer_len);
  if (footer.size() < 8) return std::unexpected(common::unexpected_eof());
  footer = footer.subspan(8);
  Decompressor d;
  d.min_value = FW_TRY(common::deserialize_vint_u128(footer));
  d.max_value = FW_TRY(common::deserialize_vint_u128(footer));
  const U128 num_vals = FW_TRY(common::deserialize_vint_u128(footer));
  d.num_vals = static_cast<uint32_t>(num_vals);
  const uint8_t num_bits = FW_TRY(common::read_le<uint8_t>(footer));
  if (num_bits > 32) return std::unexpected(damaged_compact_space());
  const uint64_t num_ranges = FW_TRY(common::VInt::deserialize(footer));
  // A range takes at least two bytes, so a larger count cannot be genuine and is refused before
  // the loop.
  if (num_ranges > footer.size() / 2) return std::unexpected(damaged_compact_space());
  std::vector<std::pair<U128, U128>> ranges;
  U128 prev_end = 0;
  for (uint64_t i = 0; i < num_ranges; ++i) {
    const U128 gap = FW_TRY(common::deserialize_vint_u128(footer));
    const U128 len = FW_TRY(common::deserialize_vint_u128(footer));
    const U128 start = prev_end + gap;
    const U128 end = start + len;
    ranges.emplace_back(start, end);
    prev_end = end;
  }
  // Checks that the packed codes of all rows are present, so a lookup below num_vals stays inside
  // the data. The product is taken in 64 bits to avoid overflow.
  if ((uint64_t{d.num_vals} * num_bits + 7) / 8 > codes_len) return std::unexpected(damaged_compact_space());
  d.space = CompactSpace(std::move(ranges));
  d.unpacker = bitpacker::BitUnpacker(num_bits);
  // The cursor has not moved since the codec byte, so its distance from the start of bytes is
  // where the codes begin.
  const size_t offset = bytes.len() - cursor.size();
  d.data = bytes.slice(offset, offset + codes_len);
  return d;
}

}  // namespace

IoResult<SharedColumnValues<U128>> open_u128_mapped(heldbytes::HeldBytes bytes) {
  auto decompressor = FW_TRY(open_decompressor(std::move(bytes)));
  return std::make_shared<const U128Reader>(std::move(decompressor));
}

IoResult<SharedColumnValues<uint64_t>> open_u128_as_compact_u64(heldbytes::HeldBytes bytes) {
  auto decompressor = FW_TRY(open_decompressor(std::move(bytes)));
  return std::make_shared<const CompactU64Reader>(std::move(decompressor));
}

}  // namespace teralith::columnar
