// TermInfoStore: the TermInfo of every term of a field, by term ordinal, bit-packed in
// blocks of 256 ordinals and read in place.
//
// Layout (little-endian):
//   0        u64  L: byte length of the block metas
//   8        u64  number of terms
//   16       L    block metas, 39 bytes each; block b covers ordinals 256·b .. 256·b + 255
//   16 + L   ...  packed data of all blocks, back to back
//
// Block meta (39 bytes):
//   0   u64  data offset of the block's packed data (from the start of the packed data)
//   8   u32  first term's doc_freq
//   12  u64  first term's postings start      20  u32  its postings length
//   24  u64  first term's positions start     32  u32  its positions length
//   36  u8   doc_freq width   37  u8  postings offset width   38  u8  positions offset width
//
// Packed data of a block of k terms, one little-endian bit stream (each value at the
// lowest free bits, 64-bit words, the last partial word cut to whole bytes): for each term
// after the first, its postings start and positions start minus the first term's, then its
// doc_freq; then the last term's postings end and positions end minus the first term's
// starts. A term's end offsets are the next entry's starts. Widths are at most 56, so each
// value is read with one 8-byte load.
//
// Damaged stores give DataCorruption from the look-up that meets them, never a read
// outside the store's bytes.
//
// Thread safety: a TermInfoStore is immutable and shared freely; a writer belongs to the
// one thread serializing its field.

#pragma once

#include <cstdint>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith/error.hpp"
#include "teralith/postings/term_info.hpp"
#include "teralith_common/file_slice.hpp"
#include "teralith_common/write.hpp"
#include "teralith_stacker/huge_pages.hpp"

namespace teralith {

inline constexpr uint64_t TERM_INFO_BLOCK_LEN = 256;
inline constexpr size_t TERM_INFO_BLOCK_META_LEN = 39;

class TermInfoStore {
 public:
  // A store with no terms.
  TermInfoStore() = default;
  // Reads the 16-byte header and splits the bytes; nothing else is decoded. A header
  // that does not fit the bytes, or whose block-meta length does not match its number of
  // terms, is invalid data.
  static common::IoResult<TermInfoStore> open(const common::FileSlice& slice);
  static common::IoResult<TermInfoStore> open(heldbytes::HeldBytes bytes);

  uint64_t num_terms() const { return num_terms_; }
  // REQUIRES: ord < num_terms() (a larger ordinal is a caller error, reported as
  // InvalidArgument).
  Result<TermInfo> get(uint64_t ord) const;

 private:
  heldbytes::HeldBytes block_metas_;
  heldbytes::HeldBytes packed_;
  uint64_t num_terms_ = 0;
};

class TermInfoStoreWriter {
 public:
  TermInfoStoreWriter() { pending_.reserve(TERM_INFO_BLOCK_LEN); }

  // Terms must come in ordinal order. Fails (kind invalid input) when a block cannot be
  // stored: a block's first term with 2^32 postings or positions bytes or more, or a
  // block spanning more than 2^56 bytes.
  common::IoResult<void> write_term_info(const TermInfo& info);
  // Writes the store; returns the number of bytes written.
  common::IoResult<uint64_t> serialize(common::Write& writer);

  uint64_t num_terms() const { return num_terms_; }

 private:
  common::IoResult<void> flush_block();

  std::vector<uint8_t> block_metas_;
  // Grows to hundreds of kilobytes for a large segment: in 2 MiB pages once large.
  std::vector<uint8_t, stacker::HugePageAllocator<uint8_t>> packed_;
  std::vector<TermInfo> pending_;
  uint64_t num_terms_ = 0;
};

}  // namespace teralith
