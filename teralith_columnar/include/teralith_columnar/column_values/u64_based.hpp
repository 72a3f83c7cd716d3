// Column values stored as u64 codes (column_values.hpp) by one of three codecs, chosen
// per column as the one with the smallest estimated size.
//
// Layout: one codec byte (Bitpacked 0, Linear 1, BlockwiseLinear 2), then the body. Every
// body starts with the header: VInt min_value, VInt gcd (never 0), VInt amplitude =
// (max - min) / gcd, VInt num_rows (VInt: teralith_common/vint.hpp).
//   Bitpacked        header; (code - min) / gcd per row, packed at
//                    compute_num_bits(amplitude) (teralith_bitpacker); width not stored.
//   Linear           header; VInt slope; VInt intercept; u8 width; per row the residual
//                    code - line(row), packed at that width.
//   BlockwiseLinear  header; the residuals of blocks of 512 rows, each block at its own
//                    width, in one bit stream (a full block takes 64 * width bytes, so
//                    blocks start on byte boundaries); per block VInt slope, VInt
//                    intercept, u8 width; u32 LE byte length of those block entries.
//                    Residuals are over (code - min) / gcd.
// A line at x is ((x * slope) as signed >> 32) + intercept, all modulo 2^64; the slope is
// fixed point with 32 fractional bits.
//
// Readers check the header, the footer and the packed lengths against the bytes when they
// load, so a damaged column fails to open instead of being read out of bounds.
//
// Thread safety: readers are immutable and shared; the writer belongs to one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_bitpacker/bit_unpacker.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"
#include "teralith_columnar/column_values/column_values.hpp"

namespace teralith::columnar {

enum class CodecType : uint8_t { Bitpacked = 0, Linear = 1, BlockwiseLinear = 2 };

// The codecs the columnar writer and its merge choose from for numeric columns.
inline constexpr CodecType kColumnarValueCodecs[] = {CodecType::Bitpacked, CodecType::BlockwiseLinear};

struct ColumnStats {
  uint64_t min_value = 0;
  uint64_t max_value = 0;
  uint64_t gcd = 1;
  uint32_t num_rows = 0;
  uint64_t amplitude() const { return (max_value - min_value) / gcd; }
  size_t header_len() const;
  void write_header(std::vector<uint8_t>& out) const;
  friend bool operator==(const ColumnStats&, const ColumnStats&) = default;
};

class StatsCollector {
 public:
  void collect(uint64_t code);
  ColumnStats stats() const;

 private:
  std::optional<uint64_t> first_;
  uint64_t min_ = 0, max_ = 0;
  uint64_t divisor_ = 0;  // 0: none yet
  uint32_t num_rows_ = 0;
};

struct Line {
  uint64_t slope = 0;
  uint64_t intercept = 0;
  uint64_t eval(uint32_t x) const {
    return static_cast<uint64_t>(static_cast<int64_t>(uint64_t{x} * slope) >> 32) + intercept;
  }
  // The line through the first and last value whose intercept puts every value at or
  // above it. REQUIRES: ys not empty.
  static Line train(std::span<const uint64_t> ys);
};

class ColumnCodecEstimator {
 public:
  virtual ~ColumnCodecEstimator() = default;
  virtual void collect(uint64_t code) = 0;
  virtual void finalize() = 0;
  virtual std::optional<uint64_t> estimate(const ColumnStats& stats) const = 0;
  // Writes the body (after the codec byte) from a fresh walk over the codes.
  virtual common::IoResult<void> serialize(const ColumnStats& stats, Iterator<uint64_t>& codes,
                                           common::Write& out) const = 0;
  static std::unique_ptr<ColumnCodecEstimator> for_codec(CodecType type);
};

// Chooses among `candidates` (in order; ties keep the earlier) and writes the codec byte
// and body. No candidate with an estimate: invalid data "No available applicable codec.".
common::IoResult<void> serialize_u64_based_column_values_codes(const Iterable<uint64_t>& codes,
                                                               std::span<const CodecType> candidates,
                                                               common::Write& out);

template <class T>
common::IoResult<void> serialize_u64_based_column_values(const Iterable<T>& values,
                                                         std::span<const CodecType> candidates, common::Write& out) {
  if constexpr (std::is_same_v<T, uint64_t>) {
    return serialize_u64_based_column_values_codes(values, candidates, out);
  } else {
    auto codes = make_iterable<uint64_t>([&values] {
      return [it = std::shared_ptr<Iterator<T>>(values.boxed_iter())]() -> std::optional<uint64_t> {
        auto v = it->next();
        if (!v) return std::nullopt;
        return MonotonicCode<T>::to_code(*v);
      };
    });
    return serialize_u64_based_column_values_codes(codes, candidates, out);
  }
}

// The decoding cores of the three codecs, over u64 codes.
struct BitpackedCore {
  heldbytes::HeldBytes data;
  ColumnStats stats;
  bitpacker::BitUnpacker unpacker{0};
  uint64_t code(RowId row) const { return stats.min_value + stats.gcd * unpacker.get(row, data.as_span()); }
};
struct LinearCore {
  heldbytes::HeldBytes data;
  ColumnStats stats;
  Line line;
  bitpacker::BitUnpacker unpacker{0};
  uint64_t code(RowId row) const { return line.eval(row) + unpacker.get(row, data.as_span()); }
};
struct BlockwiseBlock {
  Line line;
  bitpacker::BitUnpacker unpacker{0};
  uint64_t data_start_offset = 0;
};
struct BlockwiseCore {
  std::shared_ptr<const std::vector<BlockwiseBlock>> blocks;
  heldbytes::HeldBytes data;
  ColumnStats stats;
  uint64_t code(RowId row) const {
    if ((row >> 9) >= blocks->size()) return stats.min_value;  // past the rows: damaged offsets only
    const BlockwiseBlock& b = (*blocks)[row >> 9];
    const uint32_t j = row & 511;
    const uint64_t normalized = b.line.eval(j) + b.unpacker.get(j, data.as_span().subspan(b.data_start_offset));
    return stats.min_value + stats.gcd * normalized;
  }
};

common::IoResult<BitpackedCore> load_bitpacked(heldbytes::HeldBytes body);
common::IoResult<LinearCore> load_linear(heldbytes::HeldBytes body);
common::IoResult<BlockwiseCore> load_blockwise_linear(heldbytes::HeldBytes body);

template <class T, class Core>
class CodecReader final : public ColumnValues<T> {
 public:
  explicit CodecReader(Core core) : core_(std::move(core)) {}
  T get_val(RowId row) const override { return MonotonicCode<T>::from_code(core_.code(row)); }
  T min_value() const override { return MonotonicCode<T>::from_code(core_.stats.min_value); }
  T max_value() const override { return MonotonicCode<T>::from_code(core_.stats.max_value); }
  uint32_t num_vals() const override { return core_.stats.num_rows; }
  const Core& core() const { return core_; }

 private:
  // The codes of rows [row, row + out.size()); a blockwise run stays inside one block.
  void decode_run(uint32_t row, std::span<uint64_t> out) const {
    const ColumnStats& s = core_.stats;
    if constexpr (std::is_same_v<Core, BitpackedCore>) {
      core_.unpacker.get_batch(row, out, core_.data.as_span());
      for (uint64_t& v : out) v = s.min_value + s.gcd * v;
    } else if constexpr (std::is_same_v<Core, LinearCore>) {
      core_.unpacker.get_batch(row, out, core_.data.as_span());
      for (size_t i = 0; i < out.size(); ++i) out[i] += core_.line.eval(row + static_cast<uint32_t>(i));
    } else {
      if ((row >> 9) >= core_.blocks->size()) return std::fill(out.begin(), out.end(), s.min_value);
      const BlockwiseBlock& b = (*core_.blocks)[row >> 9];
      const uint32_t j = row & 511;
      b.unpacker.get_batch(j, out, core_.data.as_span().subspan(b.data_start_offset));
      for (size_t i = 0; i < out.size(); ++i) out[i] = s.min_value + s.gcd * (b.line.eval(j + static_cast<uint32_t>(i)) + out[i]);
    }
  }

 public:

  // Decodes runs of packed values at once (teralith_bitpacker's bulk path), then applies
  // the codec's line and scale.
  void get_range(uint64_t start, std::span<T> out) const override {
    uint64_t buf[256];
    for (size_t done = 0; done < out.size();) {
      const uint32_t row = static_cast<uint32_t>(start + done);
      size_t n = std::min<size_t>(256, out.size() - done);
      if constexpr (std::is_same_v<Core, BlockwiseCore>) n = std::min<size_t>(n, 512 - (row & 511));
      decode_run(row, std::span<uint64_t>(buf, n));
      for (size_t i = 0; i < n; ++i) out[done + i] = MonotonicCode<T>::from_code(buf[i]);
      done += n;
    }
  }

  void get_row_ids_for_value_range(T lo, T hi, RowId row_start, RowId row_end,
                                   std::vector<RowId>& out) const override {
    if constexpr (std::is_same_v<Core, BitpackedCore>) {
      const uint64_t lo_code = MonotonicCode<T>::to_code(lo), hi_code = MonotonicCode<T>::to_code(hi);
      out.clear();
      if (hi_code < lo_code) return;
      const uint64_t min = core_.stats.min_value, gcd = core_.stats.gcd;
      const uint64_t lo_off = lo_code > min ? lo_code - min : 0, hi_off = hi_code > min ? hi_code - min : 0;
      const uint64_t lo_packed = lo_off / gcd + (lo_off % gcd != 0 ? 1 : 0), hi_packed = hi_off / gcd;
      core_.unpacker.get_ids_for_value_range(lo_packed, hi_packed, row_start, std::min(row_end, num_vals()),
                                             core_.data.as_span(), out);
    } else {
      ColumnValues<T>::get_row_ids_for_value_range(lo, hi, row_start, row_end, out);
    }
  }

 private:
  Core core_;
};

// Opens a column written by serialize_u64_based_column_values. Empty bytes or a codec
// byte above 2: invalid data "Failed to read codec type".
common::IoResult<CodecType> read_codec_type(const heldbytes::HeldBytes& bytes);

template <class T>
common::IoResult<SharedColumnValues<T>> load_u64_based_column_values(heldbytes::HeldBytes bytes) {
  auto type = read_codec_type(bytes);
  if (!type) return std::unexpected(type.error());
  heldbytes::HeldBytes body = bytes.slice(1, bytes.len());
  switch (*type) {
    case CodecType::Bitpacked: {
      auto core = load_bitpacked(std::move(body));
      if (!core) return std::unexpected(core.error());
      return std::make_shared<const CodecReader<T, BitpackedCore>>(std::move(*core));
    }
    case CodecType::Linear: {
      auto core = load_linear(std::move(body));
      if (!core) return std::unexpected(core.error());
      return std::make_shared<const CodecReader<T, LinearCore>>(std::move(*core));
    }
    case CodecType::BlockwiseLinear: {
      auto core = load_blockwise_linear(std::move(body));
      if (!core) return std::unexpected(core.error());
      return std::make_shared<const CodecReader<T, BlockwiseCore>>(std::move(*core));
    }
  }
  return std::unexpected(common::invalid_data("Failed to read codec type"));
}

}  // namespace teralith::columnar
