#pragma once

// SkipReader: walks a posting list's skip data, one entry per full block of 128
// documents, without decoding any block.
//
// Skip entry (little-endian; the record option says which fields are present):
//   0  u32  last document of the block                                 always
//   4  u8   bits 0-4: document bit width; bit 6: strictly-increasing   always
//   5  u8   frequency bit width (of frequency − 1)                     with frequencies
//   6  u32  sum of the block's term frequencies                        with positions
//   .  u8   block-max field-norm id                                    with frequencies
//   .  u8   block-max term frequency (255: 255 or more)                with frequencies
// so an entry is 5, 8 or 12 bytes. After the last full block the reader stands on the
// tail (the last 0 to 127 documents), whose last document reads as DOC_END.
//
// Thread safety: one thread at a time.

#include <cstdint>

#include "heldbytes/held_bytes.hpp"
#include "teralith/postings/doc_set.hpp"
#include "teralith/schema/index_record_option.hpp"

namespace teralith {

inline constexpr size_t skip_entry_len(IndexRecordOption option) {
  switch (option) {
    case IndexRecordOption::Basic: return 5;
    case IndexRecordOption::WithFreqs: return 8;
    case IndexRecordOption::WithFreqsAndPositions: return 12;
  }
  return 5;
}

struct SkipEntry {
  enum class Kind : uint8_t { Packed, Tail };
  Kind kind = Kind::Tail;
  // Packed
  uint8_t doc_num_bits = 0;
  bool strict_delta = false;
  uint8_t tf_num_bits = 0;
  uint32_t tf_sum = 0;
  uint8_t block_max_fieldnorm_id = 0;
  uint32_t block_max_tf = 0;
  // Tail
  uint32_t tail_len = 0;
};

class SkipReader {
 public:
  // REQUIRES: `skip_data` holds exactly doc_freq ÷ 128 entries of `option`'s length
  // (BlockSegmentPostings::open checks it).
  SkipReader(heldbytes::HeldBytes skip_data, uint32_t doc_freq, IndexRecordOption option);

  void read_block_info();
  void advance();
  // Advances until the block's last document is >= target; whether it moved.
  // REQUIRES: target <= DOC_END.
  bool seek(DocId target);
  // Ends the walk early (damaged data): the reader stands on an empty tail.
  void finish();

  DocId last_doc_in_block() const { return last_doc_in_block_; }
  DocId last_doc_in_previous_block() const { return last_doc_in_previous_block_; }
  uint64_t byte_offset() const { return byte_offset_; }
  uint64_t position_offset() const { return position_offset_; }
  uint32_t remaining_docs() const { return remaining_docs_; }
  bool is_first_block() const { return first_block_; }
  const SkipEntry& entry() const { return entry_; }

 private:
  DocId last_doc_in_block_ = DOC_END;
  DocId last_doc_in_previous_block_ = 0;
  heldbytes::HeldBytes data_;
  IndexRecordOption option_;
  uint64_t byte_offset_ = 0;
  uint32_t remaining_docs_ = 0;
  SkipEntry entry_;
  uint64_t position_offset_ = 0;
  bool first_block_ = true;
};

}  // namespace teralith
