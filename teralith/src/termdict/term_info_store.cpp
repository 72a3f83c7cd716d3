/*
 * Stores one TermInfo per term ordinal in blocks of TERM_INFO_BLOCK_LEN. The first term of a block
 * is kept whole in a block meta, and the others are bit-packed as offsets from it, with widths
 * chosen per block. Inside a block the end of a term is the start of the next, and closing values
 * end the last one, so a lookup needs one meta and a few packed bits. The writer collects a block
 * in pending_ and packs it in flush_block; serialize writes header, metas and packed data.
 */
#include "teralith/termdict/term_info_store.hpp"

#include <bit>
#include <string>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// extract reads 8 bytes from a byte boundary and shifts by up to 7 bits, which leaves at least 57
// usable bits, so a 56-bit value fits.
constexpr uint8_t kMaxWidth = 56;

// Bits needed for v: 0 for 0, 3 for 5, 8 for 255, 9 for 256.
uint8_t width_of(uint64_t v) { return static_cast<uint8_t>(std::bit_width(v)); }

// Little-endian bit stream into a byte vector, 64 bits at a time.
class BitPacker {
 public:
  using Bytes = std::vector<uint8_t, stacker::HugePageAllocator<uint8_t>>;
  explicit BitPacker(Bytes& out) : out_(out) {}
  // Earlier values take the lower bits, and filled_ stays below 64 between calls. With 60 bits
  // filled and a width of 10, the low 4 bits of v complete the word, 8 bytes go out, and the upper
  // 6 bits start the next word.
  void write(uint64_t value, uint8_t width) {
    if (width == 0) return;
    const uint64_t v = width == 64 ? value : value & ((uint64_t{1} << width) - 1);
    acc_ |= v << filled_;
    if (filled_ + width >= 64) {
      common::append_le<uint64_t>(acc_, out_);
      const uint8_t used = 64 - filled_;
      // Shifting a 64-bit value by 64 is undefined, hence the separate case.
      acc_ = used == 64 ? 0 : v >> used;
      filled_ = static_cast<uint8_t>(filled_ + width - 64);
    } else {
      filled_ = static_cast<uint8_t>(filled_ + width);
    }
  }
  // Writes the pending bits in whole bytes, so 10 bits take 2. The next block then starts on a
  // byte boundary, which the byte offset in its meta relies on.
  void close() {
    for (uint8_t i = 0; i < (filled_ + 7) / 8; ++i) out_.push_back(static_cast<uint8_t>(acc_ >> (8 * i)));
    acc_ = 0;
    filled_ = 0;
  }

 private:
  Bytes& out_;
  uint64_t acc_ = 0;
  uint8_t filled_ = 0;
};

TeralithError term_info_corrupt(const std::string& what) {
  return TeralithError::data_corruption_comment("term info store: " + what);
}

}  // namespace

common::IoResult<TermInfoStore> TermInfoStore::open(const common::FileSlice& slice) {
  auto bytes = FW_TRY(slice.read_bytes());
  return open(std::move(bytes));
}

common::IoResult<TermInfoStore> TermInfoStore::open(heldbytes::HeldBytes bytes) {
  auto cursor = bytes.as_span();
  auto len = FW_TRY(common::read_le<uint64_t>(cursor));
  auto num_terms = FW_TRY(common::read_le<uint64_t>(cursor));
  // Rounded up without adding first: a count near 2^64 must not wrap to zero blocks.
  const uint64_t blocks = num_terms / TERM_INFO_BLOCK_LEN + (num_terms % TERM_INFO_BLOCK_LEN != 0 ? 1 : 0);
  if (len > cursor.size() || len % TERM_INFO_BLOCK_META_LEN != 0 || len / TERM_INFO_BLOCK_META_LEN != blocks) {
    return std::unexpected(common::invalid_data("term info store header does not match its bytes (" +
                                                 std::to_string(len) + " bytes of block metas for " +
                                                 std::to_string(num_terms) + " terms)"));
  }
  TermInfoStore store;
  store.num_terms_ = num_terms;
  store.block_metas_ = bytes.slice(16, 16 + len);
  store.packed_ = bytes.slice(16 + len, bytes.len());
  return store;
}

Result<TermInfo> TermInfoStore::get(uint64_t ord) const {
  if (ord >= num_terms_) {
    return std::unexpected(TeralithError::invalid_argument("term ordinal " + std::to_string(ord) +
                                                           " beyond the " + std::to_string(num_terms_) + " terms"));
  }
  const uint64_t block = ord / TERM_INFO_BLOCK_LEN;
  const uint64_t inner = ord % TERM_INFO_BLOCK_LEN;
  if (block >= block_metas_.len() / TERM_INFO_BLOCK_META_LEN) {
    return std::unexpected(term_info_corrupt("no block meta for ordinal " + std::to_string(ord)));
  }
  // A meta is 39 bytes: packed data offset at 0, doc_freq at 8, postings start at 12 and length at
  // 20, positions start at 24 and length at 32, then the widths of doc_freq, postings and
  // positions at 36, 37 and 38.
  const auto meta = block_metas_.as_span().subspan(block * TERM_INFO_BLOCK_META_LEN, TERM_INFO_BLOCK_META_LEN);
  const uint64_t data_offset = common::load_le<uint64_t>(meta.subspan(0));
  TermInfo first;
  first.doc_freq = common::load_le<uint32_t>(meta.subspan(8));
  first.postings_range.start = common::load_le<uint64_t>(meta.subspan(12));
  first.postings_range.end = first.postings_range.start + common::load_le<uint32_t>(meta.subspan(20));
  first.positions_range.start = common::load_le<uint64_t>(meta.subspan(24));
  first.positions_range.end = first.positions_range.start + common::load_le<uint32_t>(meta.subspan(32));
  if (first.postings_range.end < first.postings_range.start ||
      first.positions_range.end < first.positions_range.start) {
    return std::unexpected(term_info_corrupt("ranges overflow in block " + std::to_string(block)));
  }
  if (inner == 0) return first;

  const uint8_t doc_freq_width = meta[36];
  const uint8_t postings_width = meta[37];
  const uint8_t positions_width = meta[38];
  if (doc_freq_width > kMaxWidth || postings_width > kMaxWidth || positions_width > kMaxWidth) {
    return std::unexpected(term_info_corrupt("bit width above 56 in block " + std::to_string(block)));
  }
  if (data_offset > packed_.len()) {
    return std::unexpected(term_info_corrupt("data offset past the packed data in block " + std::to_string(block)));
  }
  const auto data = packed_.as_span().subspan(data_offset);
  const uint64_t entry_width = uint64_t{doc_freq_width} + postings_width + positions_width;
  // Packed entries begin with the block's second term. With widths of 3 for doc_freq, 10 for
  // postings and 12 for positions, an entry has 25 bits; inner 3 starts at bit 50 and its end
  // values at bit 75. That needs 50 + 25 + 22 = 97 bits, or 13 bytes.
  const uint64_t p = (inner - 1) * entry_width;
  // The entry's own fields and the next entry's starts (or the closing values).
  const uint64_t needed_bits = p + entry_width + postings_width + positions_width;
  if ((needed_bits + 7) / 8 > data.size()) {
    return std::unexpected(term_info_corrupt("packed data too short for ordinal " + std::to_string(ord)));
  }
  auto extract = [&](uint64_t addr, uint8_t width) -> uint64_t {
    if (width == 0) return 0;
    uint64_t word = 0;
    const uint64_t byte = addr / 8;
    // Near the end of the data fewer than 8 bytes may be left; the missing ones count as zero, and
    // the length check above ensures that no wanted bit lies in them.
    for (uint64_t i = 0; i < 8 && byte + i < data.size(); ++i) word |= uint64_t(data[byte + i]) << (8 * i);
    return (word >> (addr % 8)) & ((uint64_t{1} << width) - 1);
  };
  TermInfo info;
  info.postings_range.start = first.postings_range.start + extract(p, postings_width);
  info.positions_range.start = first.positions_range.start + extract(p + postings_width, positions_width);
  const uint64_t doc_freq = extract(p + postings_width + positions_width, doc_freq_width);
  info.doc_freq = static_cast<uint32_t>(doc_freq);
  info.postings_range.end = first.postings_range.start + extract(p + entry_width, postings_width);
  info.positions_range.end = first.positions_range.start + extract(p + entry_width + postings_width, positions_width);
  // Offsets are added to the first term's 64-bit starts; a sum that wrapped is damage too.
  if (doc_freq > 0xFFFFFFFFu || info.postings_range.end < info.postings_range.start ||
      info.positions_range.end < info.positions_range.start ||
      info.postings_range.start < first.postings_range.start ||
      info.positions_range.start < first.positions_range.start) {
    return std::unexpected(term_info_corrupt("inconsistent entry for ordinal " + std::to_string(ord)));
  }
  return info;
}

// Terms must come in ordinal order, and each range must start where the previous one ended,
// because only the starts are kept for terms inside a block.
common::IoResult<void> TermInfoStoreWriter::write_term_info(const TermInfo& info) {
  ++num_terms_;
  pending_.push_back(info);
  if (pending_.size() == TERM_INFO_BLOCK_LEN) return flush_block();
  return {};
}

common::IoResult<void> TermInfoStoreWriter::flush_block() {
  if (pending_.empty()) return {};
  const TermInfo& first = pending_.front();
  const TermInfo& last = pending_.back();
  const uint64_t postings_len = first.postings_range.end > first.postings_range.start
                                    ? first.postings_range.end - first.postings_range.start : 0;
  const uint64_t positions_len = first.positions_range.end > first.positions_range.start
                                     ? first.positions_range.end - first.positions_range.start : 0;
  // With starts that do not decrease, this is the largest offset in the block, so its width fits
  // them all. If the last end lay below the first start, as in 90 - 100, the result would wrap to
  // a width of 64 and be refused below.
  const uint64_t postings_span = last.postings_range.end - first.postings_range.start;
  const uint64_t positions_span = last.positions_range.end - first.positions_range.start;
  uint32_t max_doc_freq = 0;
  for (size_t i = 1; i < pending_.size(); ++i) max_doc_freq = std::max(max_doc_freq, pending_[i].doc_freq);
  const uint8_t doc_freq_width = width_of(max_doc_freq);
  const uint8_t postings_width = width_of(postings_span);
  const uint8_t positions_width = width_of(positions_span);
  if (postings_len > 0xFFFFFFFFu || positions_len > 0xFFFFFFFFu || postings_width > kMaxWidth ||
      positions_width > kMaxWidth) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput,
                                           "a term's postings or positions are too large for the term info store"));
  }
  // The size before packing is where this block's bits will begin. Nothing is appended before this
  // point, so a refused block leaves metas and packed data as they were.
  common::append_le<uint64_t>(packed_.size(), block_metas_);
  common::append_le<uint32_t>(first.doc_freq, block_metas_);
  common::append_le<uint64_t>(first.postings_range.start, block_metas_);
  common::append_le<uint32_t>(static_cast<uint32_t>(postings_len), block_metas_);
  common::append_le<uint64_t>(first.positions_range.start, block_metas_);
  common::append_le<uint32_t>(static_cast<uint32_t>(positions_len), block_metas_);
  block_metas_.push_back(doc_freq_width);
  block_metas_.push_back(postings_width);
  block_metas_.push_back(positions_width);

  BitPacker bits(packed_);
  for (size_t i = 1; i < pending_.size(); ++i) {
    bits.write(pending_[i].postings_range.start - first.postings_range.start, postings_width);
    bits.write(pending_[i].positions_range.start - first.positions_range.start, positions_width);
    bits.write(pending_[i].doc_freq, doc_freq_width);
  }
  // Placed where a next entry's starts would be, so get reads the last term's end like that of the
  // others.
  bits.write(postings_span, postings_width);
  bits.write(positions_span, positions_width);
  bits.close();
  pending_.clear();
  return {};
}

common::IoResult<uint64_t> TermInfoStoreWriter::serialize(common::Write& writer) {
  // Packs the last, partly filled block; the sizes in the header are right only after that.
  FW_TRY(flush_block());
  std::vector<uint8_t> header;
  common::append_le<uint64_t>(block_metas_.size(), header);
  common::append_le<uint64_t>(num_terms_, header);
  for (auto part : {std::span<const uint8_t>(header), std::span<const uint8_t>(block_metas_),
                    std::span<const uint8_t>(packed_)}) {
    FW_TRY(writer.write_all(part));
  }
  // TermDictionaryBuilder::finish writes this length into the trailer, where open_without_type
  // uses it to find the store.
  return header.size() + block_metas_.size() + packed_.size();
}

}  // namespace teralith
