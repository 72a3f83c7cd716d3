/*
 * Steps through the skip entries of one posting list, keeping for the current block its last
 * document, its bit widths and where its packed bytes and positions start. Those starts are
 * running sums: advance adds the sizes in the current entry before loading the next one, so blocks
 * can't be passed out of order, and seek is just repeated advance.
 */
#include "postings/skip_reader.hpp"

#include "teralith_bitpacker/bitpacker4x.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {

SkipReader::SkipReader(heldbytes::HeldBytes skip_data, uint32_t doc_freq, IndexRecordOption option)
    : data_(std::move(skip_data)), option_(option), remaining_docs_(doc_freq) {
  // A list shorter than one block has no skip entry, so the skip data isn't read and the whole
  // list is the tail.
  if (doc_freq < COMPRESSION_BLOCK_SIZE) {
    entry_.kind = SkipEntry::Kind::Tail;
    entry_.tail_len = doc_freq;
    last_doc_in_block_ = DOC_END;
  } else {
    read_block_info();
  }
}

void SkipReader::read_block_info() {
  const size_t len = skip_entry_len(option_);
  if (data_.len() < len) {  // cannot happen after the open check; end rather than read
    finish();
    return;
  }
  const auto e = data_.as_span();
  last_doc_in_block_ = common::load_le<uint32_t>(e);
  entry_ = SkipEntry{};
  entry_.kind = SkipEntry::Kind::Packed;
  entry_.doc_num_bits = e[4] & 0x1F;
  entry_.strict_delta = (e[4] & 0x40) != 0;
  size_t at = 5;
  if (option_ != IndexRecordOption::Basic) {
    entry_.tf_num_bits = e[at++];
    if (option_ == IndexRecordOption::WithFreqsAndPositions) {
      entry_.tf_sum = common::load_le<uint32_t>(e.subspan(at));
      at += 4;
    }
    entry_.block_max_fieldnorm_id = e[at++];
    const uint8_t tf = e[at++];
    // 255 is a saturated value, so it is widened to the largest count and remains an upper bound
    // on the block's frequencies.
    entry_.block_max_tf = tf == 255 ? 0xFFFFFFFFu : tf;
  }
  data_.advance(len);
}

void SkipReader::advance() {
  first_block_ = false;
  if (entry_.kind == SkipEntry::Kind::Packed) {
    remaining_docs_ -= COMPRESSION_BLOCK_SIZE;
    // 128 values of b bits take 16 × b bytes: widths of 5 and 3 move the offset by 128 bytes.
    // Without frequencies tf_num_bits stays 0 and adds nothing.
    byte_offset_ += 16u * (entry_.doc_num_bits + entry_.tf_num_bits);
    position_offset_ += entry_.tf_sum;
    last_doc_in_previous_block_ = last_doc_in_block_;
    if (remaining_docs_ >= COMPRESSION_BLOCK_SIZE) {
      read_block_info();
    } else {
      last_doc_in_block_ = DOC_END;
      entry_ = SkipEntry{};
      // The fresh entry is already of kind Tail. With 300 documents, two packed blocks leave a
      // tail of 44.
      entry_.tail_len = remaining_docs_;
    }
  } else {
    remaining_docs_ = 0;
    byte_offset_ = ~uint64_t{0};
    last_doc_in_previous_block_ = last_doc_in_block_;
    last_doc_in_block_ = DOC_END;
    entry_ = SkipEntry{};
  }
}

bool SkipReader::seek(DocId target) {
  if (last_doc_in_block_ >= target) return false;
  while (last_doc_in_block_ < target) advance();
  return true;
}

void SkipReader::finish() {
  first_block_ = false;
  remaining_docs_ = 0;
  byte_offset_ = ~uint64_t{0};
  last_doc_in_block_ = DOC_END;
  entry_ = SkipEntry{};
  data_ = heldbytes::HeldBytes();
}

}  // namespace teralith
