/*
 * Compresses a column of 64-bit codes with whichever candidate encoding is estimated to be
 * smallest. A first pass feeds the statistics and the estimators, finalize closes them, and the
 * winner then writes its body in a second pass behind a one-byte codec tag. Bit-packing stores the
 * offset from the minimum divided by the common divisor, the linear form stores the distance from
 * one fitted line, and the blockwise form fits a line to each 512 rows. The line arithmetic relies
 * on unsigned wrap-around. The load functions parse these bodies and check that the packed data is
 * long enough for its rows.
 */
#include "teralith_columnar/column_values/u64_based.hpp"

#include <cmath>
#include <numeric>

#include "teralith_bitpacker/bit_packer.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_common/vint.hpp"

namespace teralith::columnar {

using bitpacker::BitPacker;
using bitpacker::compute_num_bits;
using common::IoResult;
using common::VInt;

namespace {

constexpr size_t kBlockLen = 512;
// Added to a deviation so that small negative and positive ones compare correctly as unsigned
// numbers: -3 becomes 2^63 - 4 and +3 becomes 2^63 + 2.
constexpr uint64_t kMidPoint = (uint64_t{1} << 63) - 1;

// Rounds up to whole bytes: 10 rows of 3 bits are 30 bits, so 4 bytes.
uint64_t packed_len(uint64_t num_rows, uint32_t width) { return (num_rows * width + 7) / 8; }

// Widths of 57 to 63 are refused on load, so an encoder must not store them.
bool valid_width(uint32_t w) { return w <= 56 || w == 64; }

IoResult<void> write_bytes(common::Write& out, const std::vector<uint8_t>& bytes) { return out.write_all(bytes); }

}  // namespace

// Must add up the same fields that write_header emits, or the size estimates would no longer match
// what is written.
size_t ColumnStats::header_len() const {
  return VInt::encoded_len(min_value) + VInt::encoded_len(gcd) + VInt::encoded_len(amplitude()) +
         VInt::encoded_len(num_rows);
}

void ColumnStats::write_header(std::vector<uint8_t>& out) const {
  VInt::serialize_into_vec(min_value, out);
  VInt::serialize_into_vec(gcd, out);
  VInt::serialize_into_vec(amplitude(), out);
  VInt::serialize_into_vec(num_rows, out);
}

// The divisor is the gcd of the distances to the first code, which also divides the distance
// between any two codes. For 10, 16, 22 the distances are 6 and 12, so the divisor is 6 and the
// codes can be stored as 0, 1, 2.
void StatsCollector::collect(uint64_t code) {
  ++num_rows_;
  if (!first_) {
    first_ = code;
    min_ = max_ = code;
    return;
  }
  min_ = std::min(min_, code);
  max_ = std::max(max_, code);
  const uint64_t d = code >= *first_ ? code - *first_ : *first_ - code;
  // A divisor of 1 cannot shrink further, and a repeated first code adds no information.
  if (d == 0 || divisor_ == 1) return;
  divisor_ = divisor_ == 0 ? d : std::gcd(d, divisor_);
}

ColumnStats StatsCollector::stats() const {
  // An empty column reports 0 for both bounds. When all codes are equal no divisor was found, and
  // 1 takes its place because the encoders divide by it.
  return ColumnStats{first_ ? min_ : 0, first_ ? max_ : 0, divisor_ == 0 ? 1 : divisor_, num_rows_};
}

// The slope runs from the first to the last point with 32 fractional bits, and the intercept is
// then lowered until no point lies below the line. For 10, 13, 14, 19 the slope is 9 / 3 = 3 and
// the points less their slope part are 10, 10, 8, 10, so the intercept is 8 and the residuals are
// 2, 2, 0, 2.
Line Line::train(std::span<const uint64_t> ys) {
  const size_t n = ys.size();
  if (n <= 1) return {};
  const uint64_t m = n - 1;
  const uint64_t dy = ys[n - 1] - ys[0];
  Line line;
  // A falling series wraps to a difference above 2^63, which is how its direction is told.
  // Differences of 2^32 or more would overflow the shift, so they get a flat line.
  if (dy <= (uint64_t{1} << 63)) {
    line.slope = dy >= (uint64_t{1} << 32) ? 0 : (dy << 32) / m;
  } else {
    const uint64_t a = ys[0] - ys[n - 1];
    // The complement of q is -q - 1 in wrapping arithmetic, which gives the falling slope without
    // signed types.
    line.slope = a >= (uint64_t{1} << 32) ? 0 : ~((a << 32) / m);
  }
  // Keys are measured from a point 2^32 - 1 below the first value. Candidates slightly below it,
  // even ones that wrapped past zero, therefore still sort as smaller.
  const uint64_t shift = ys[0] - 0xFFFFFFFFu;
  uint64_t best = 0, best_key = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t c = ys[i] - line.eval(static_cast<uint32_t>(i));
    const uint64_t key = c - shift;
    if (i == 0 || key < best_key) best = c, best_key = key;
  }
  line.intercept = best;
  return line;
}

namespace {

// Needs nothing beyond the shared statistics, so its collect and finalize are empty.
class BitpackedEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t) override {}
  void finalize() override {}
  std::optional<uint64_t> estimate(const ColumnStats& s) const override {
    return s.header_len() + packed_len(s.num_rows, compute_num_bits(s.amplitude()));
  }
  IoResult<void> serialize(const ColumnStats& s, Iterator<uint64_t>& codes, common::Write& out) const override {
    std::vector<uint8_t> buf;
    s.write_header(buf);
    // The width is not stored, as load_bitpacked derives it again from the amplitude in the
    // header.
    const uint8_t w = compute_num_bits(s.amplitude());
    BitPacker packer;
    while (auto c = codes.next()) {
      // The division is exact, and the quotient is at most the amplitude, so it fits the width.
      packer.write((*c - s.min_value) / s.gcd, w, buf);
      if (buf.size() >= 1 << 16) {
        FW_TRY(write_bytes(out, buf));
        buf.clear();
      }
    }
    packer.close(buf);
    return write_bytes(out, buf);
  }
};

// Fits one line to the first 512 codes and measures how far the whole column strays from it. A
// shorter column gets no line and no estimate, so this codec is not chosen for it; serialize
// relies on that when it uses line_ unchecked.
class LinearEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t code) override {
    if (line_) return observe(code);
    buffer_.push_back(code);
    if (buffer_.size() == kBlockLen) {
      line_ = Line::train(buffer_);
      // The buffered codes are replayed so that the deviations cover the column from row 0.
      for (uint64_t c : buffer_) observe(c);
      buffer_ = {};
    }
  }
  void finalize() override {
    // Moves the line down to the lowest deviation, which makes the residuals non-negative.
    // Deviations from -3 to +5 lower the intercept by 3 and leave residuals 0 to 8, or 4 bits. It
    // must run once, after the last collect, because observe measures against the unshifted line.
    if (line_) line_->intercept += min_dev_ - kMidPoint;
  }
  std::optional<uint64_t> estimate(const ColumnStats& s) const override {
    if (!line_) return std::nullopt;
    return s.header_len() + VInt::encoded_len(line_->slope) + VInt::encoded_len(line_->intercept) + 1 +
           packed_len(s.num_rows, compute_num_bits(max_dev_ - min_dev_));
  }
  IoResult<void> serialize(const ColumnStats& s, Iterator<uint64_t>& codes, common::Write& out) const override {
    std::vector<uint8_t> buf;
    s.write_header(buf);
    VInt::serialize_into_vec(line_->slope, buf);
    VInt::serialize_into_vec(line_->intercept, buf);
    const uint8_t w = compute_num_bits(max_dev_ - min_dev_);
    buf.push_back(w);
    BitPacker packer;
    uint32_t row = 0;
    while (auto c = codes.next()) {
      // Raw codes are used here, without the minimum or the divisor, because the line was fitted
      // to raw codes.
      packer.write(*c - line_->eval(row++), w, buf);
      if (buf.size() >= 1 << 16) {
        FW_TRY(write_bytes(out, buf));
        buf.clear();
      }
    }
    packer.close(buf);
    return write_bytes(out, buf);
  }

 private:
  void observe(uint64_t code) {
    const uint64_t dev = code - line_->eval(row_++) + kMidPoint;
    min_dev_ = std::min(min_dev_, dev);
    max_dev_ = std::max(max_dev_, dev);
  }
  std::optional<Line> line_;
  std::vector<uint64_t> buffer_;
  uint64_t min_dev_ = ~uint64_t{0}, max_dev_ = 0;
  uint32_t row_ = 0;
};

class BlockwiseLinearEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t code) override {
    buffer_.push_back(code);
    if (buffer_.size() == kBlockLen) estimate_block();
  }
  void finalize() override {
    // The last block may be shorter than 512 rows and has to be counted as well.
    if (!buffer_.empty()) estimate_block();
  }
  std::optional<uint64_t> estimate(const ColumnStats& s) const override {
    uint64_t total = s.header_len() + footer_bytes_ + packed_bytes_ + 4;
    // The blocks were measured on raw codes, as the divisor is known only at the end, but
    // serialize divides by it. Each row is credited with the whole bits this saves: divisor 8 over
    // 1,000 rows takes off 3 * 1,000 / 8 = 375 bytes. The result stops at 0 instead of wrapping.
    if (s.gcd >= 2) {
      const float bits = std::floor(std::log2(static_cast<float>(s.gcd)));
      const uint64_t saved = static_cast<uint64_t>(bits * static_cast<float>(s.num_rows) * 0.125f);
      total = total > saved ? total - saved : 0;
    }
    return total;
  }
  IoResult<void> serialize(const ColumnStats& s, Iterator<uint64_t>& codes, common::Write& out) const override {
    std::vector<uint8_t> buf, footer;
    s.write_header(buf);
    BitPacker packer;
    std::vector<uint64_t> block;
    block.reserve(kBlockLen);
    bool done = false;
    while (!done) {
      block.clear();
      while (block.size() < kBlockLen) {
        auto c = codes.next();
        if (!c) {
          done = true;
          break;
        }
        block.push_back((*c - s.min_value) / s.gcd);
      }
      // When the row count is a multiple of 512 the last round reads nothing, and no footer entry
      // may be added for it.
      if (block.empty()) break;
      const Line line = Line::train(block);
      uint8_t w = 0;
      for (size_t j = 0; j < block.size(); ++j) {
        block[j] -= line.eval(static_cast<uint32_t>(j));
        // The width follows the largest residual of this block alone, so an outlier widens only
        // its own 512 rows.
        w = std::max(w, compute_num_bits(block[j]));
      }
      // A full block of 512 values takes exactly 64 * w bytes, so the next one starts on a byte
      // boundary even though the packer runs on. load_blockwise_linear computes its offsets from
      // this.
      for (uint64_t r : block) packer.write(r, w, buf);
      VInt::serialize_into_vec(line.slope, footer);
      VInt::serialize_into_vec(line.intercept, footer);
      footer.push_back(w);
      if (buf.size() >= 1 << 16) {
        FW_TRY(write_bytes(out, buf));
        buf.clear();
      }
    }
    // The lines and widths are collected while the data streams out and follow it, with their
    // total length in the last four bytes.
    packer.flush(buf);
    buf.insert(buf.end(), footer.begin(), footer.end());
    common::append_le<uint32_t>(static_cast<uint32_t>(footer.size()), buf);
    return write_bytes(out, buf);
  }

 private:
  void estimate_block() {
    const Line line = Line::train(buffer_);
    uint64_t max_residual = 0;
    for (size_t j = 0; j < buffer_.size(); ++j) {
      max_residual = std::max(max_residual, buffer_[j] - line.eval(static_cast<uint32_t>(j)));
    }
    packed_bytes_ += packed_len(buffer_.size(), compute_num_bits(max_residual));
    footer_bytes_ += VInt::encoded_len(line.slope) + VInt::encoded_len(line.intercept) + 1;
    buffer_.clear();
  }
  std::vector<uint64_t> buffer_;
  uint64_t packed_bytes_ = 0, footer_bytes_ = 0;
};

// Reads the common header from the front of `body`.
IoResult<ColumnStats> read_header(heldbytes::HeldBytes& body) {
  ColumnStats s;
  s.min_value = FW_TRY(common::read_vint(body));
  s.gcd = FW_TRY(common::read_vint(body));
  if (s.gcd == 0) return std::unexpected(common::invalid_data("GCD of 0 is forbidden"));
  const uint64_t amplitude = FW_TRY(common::read_vint(body));
  const uint64_t num_rows = FW_TRY(common::read_vint(body));
  s.num_rows = static_cast<uint32_t>(num_rows);
  // The header holds the scaled amplitude, so the maximum is rebuilt by multiplying with the
  // divisor.
  s.max_value = s.min_value + amplitude * s.gcd;
  return s;
}

IoResult<uint8_t> read_width(heldbytes::HeldBytes& body) {
  const uint8_t w = FW_TRY(common::read_le<uint8_t>(body));
  if (!valid_width(w)) return std::unexpected(common::invalid_data("invalid bit width " + std::to_string(w)));
  return w;
}

common::IoError too_short() { return common::invalid_data("column values shorter than their rows"); }

}  // namespace

std::unique_ptr<ColumnCodecEstimator> ColumnCodecEstimator::for_codec(CodecType type) {
  switch (type) {
    case CodecType::Bitpacked: return std::make_unique<BitpackedEstimator>();
    case CodecType::Linear: return std::make_unique<LinearEstimator>();
    case CodecType::BlockwiseLinear: return std::make_unique<BlockwiseLinearEstimator>();
  }
  return nullptr;
}

IoResult<void> serialize_u64_based_column_values_codes(const Iterable<uint64_t>& codes,
                                                       std::span<const CodecType> candidates, common::Write& out) {
  std::vector<std::unique_ptr<ColumnCodecEstimator>> estimators;
  for (CodecType t : candidates) estimators.push_back(ColumnCodecEstimator::for_codec(t));
  StatsCollector stats;
  auto it = codes.boxed_iter();
  while (auto c = it->next()) {
    stats.collect(*c);
    for (auto& e : estimators) e->collect(*c);
  }
  for (auto& e : estimators) e->finalize();
  const ColumnStats s = stats.stats();
  std::optional<size_t> best;
  uint64_t best_size = 0;
  for (size_t i = 0; i < estimators.size(); ++i) {
    const auto size = estimators[i]->estimate(s);
    // The strict comparison lets the earlier candidate win a tie. Estimators without an estimate
    // are passed over.
    if (size && (!best || *size < best_size)) best = i, best_size = *size;
  }
  if (!best) return std::unexpected(common::invalid_data("No available applicable codec."));
  const uint8_t codec = static_cast<uint8_t>(candidates[*best]);
  FW_TRY(out.write_all(std::span<const uint8_t>(&codec, 1)));
  // The codes are iterated anew and must be the same as before, since the widths and lines come
  // from the first pass.
  auto again = codes.boxed_iter();
  return estimators[*best]->serialize(s, *again, out);
}

IoResult<CodecType> read_codec_type(const heldbytes::HeldBytes& bytes) {
  if (bytes.is_empty() || bytes[0] > 2) return std::unexpected(common::invalid_data("Failed to read codec type"));
  return static_cast<CodecType>(bytes[0]);
}

IoResult<BitpackedCore> load_bitpacked(heldbytes::HeldBytes body) {
  const ColumnStats s = FW_TRY(read_header(body));
  const uint8_t w = compute_num_bits(s.amplitude());
  if (body.len() < packed_len(s.num_rows, w)) return std::unexpected(too_short());
  return BitpackedCore{std::move(body), s, bitpacker::BitUnpacker(w)};
}

IoResult<LinearCore> load_linear(heldbytes::HeldBytes body) {
  const ColumnStats s = FW_TRY(read_header(body));
  Line line;
  line.slope = FW_TRY(common::read_vint(body));
  line.intercept = FW_TRY(common::read_vint(body));
  const uint8_t w = FW_TRY(read_width(body));
  if (body.len() < packed_len(s.num_rows, w)) return std::unexpected(too_short());
  return LinearCore{std::move(body), s, line, bitpacker::BitUnpacker(w)};
}

IoResult<BlockwiseCore> load_blockwise_linear(heldbytes::HeldBytes body) {
  const ColumnStats s = FW_TRY(read_header(body));
  if (body.len() < 4) return std::unexpected(common::unexpected_eof());
  const uint32_t footer_len = common::load_le<uint32_t>(body.as_span().subspan(body.len() - 4));
  // The sum is taken in 64 bits, so a length near the u32 limit cannot wrap and pass the check.
  if (uint64_t{footer_len} + 4 > body.len()) return std::unexpected(too_short());
  auto [data, footer_and_len] = body.split(body.len() - 4 - footer_len);
  heldbytes::HeldBytes footer = footer_and_len.slice(0, footer_len);
  const uint64_t num_blocks = (uint64_t{s.num_rows} + kBlockLen - 1) / kBlockLen;
  // A block's entry takes at least three bytes, two for the line and one for the width, which
  // bounds the loop by the footer's real size.
  if (num_blocks > footer.len() / 3 + 1) return std::unexpected(too_short());
  auto blocks = std::make_shared<std::vector<BlockwiseBlock>>();
  uint64_t offset = 0;
  for (uint64_t b = 0; b < num_blocks; ++b) {
    Line line;
    line.slope = FW_TRY(common::read_vint(footer));
    line.intercept = FW_TRY(common::read_vint(footer));
    const uint8_t w = FW_TRY(read_width(footer));
    blocks->push_back(BlockwiseBlock{line, bitpacker::BitUnpacker(w), offset});
    // Only the last block can be short, and its check uses its actual rows. The offset still
    // advances by a full block, such as 320 bytes for 5 bits, which matters only when another
    // block follows.
    const uint64_t rows = std::min<uint64_t>(kBlockLen, s.num_rows - b * kBlockLen);
    if (offset + packed_len(rows, w) > data.len()) return std::unexpected(too_short());
    offset += 64 * uint64_t{w};
  }
  return BlockwiseCore{std::move(blocks), std::move(data), s};
}

}  // namespace teralith::columnar
