/*
 * Walks one term's posting list a block at a time. check() measures the full blocks against the
 * bytes once, so load_packed_block can use the skip reader's offset without another test.
 * skip_reader_ decides which block is current, the two decoders hold its contents, and
 * block_loaded_ tells whether they match it; moving to another block therefore clears that flag
 * and the cached maximum score. next_block moves and loads, while skip_to_block only moves, so
 * load_block or seek must follow before documents are read. Damage met while decoding empties the
 * list and is kept in corruption_.
 */
#include "postings/block_segment_postings.hpp"

#include <algorithm>
#include <string>

#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

TeralithError postings_corrupt(const std::string& what) {
  return TeralithError::data_corruption_comment("postings: " + what);
}

}  // namespace

BlockSegmentPostings::BlockSegmentPostings(uint32_t doc_freq, heldbytes::HeldBytes postings, SkipReader skip_reader,
                                           FreqReading reading)
    : freq_reading_(reading),
      term_has_freqs_(reading != FreqReading::NotRecorded),
      doc_freq_(doc_freq), postings_(std::move(postings)), skip_reader_(std::move(skip_reader)) {
  // A damaged first block does not make open() fail: it yields an empty list with corruption()
  // set.
  load_block();
}

BlockSegmentPostings BlockSegmentPostings::empty() {
  return BlockSegmentPostings(0, heldbytes::HeldBytes(), SkipReader(heldbytes::HeldBytes(), 0, IndexRecordOption::Basic),
                              FreqReading::NotRecorded);
}

Result<BlockSegmentPostings::Parts> BlockSegmentPostings::check(uint32_t doc_freq, heldbytes::HeldBytes bytes,
                                                                 IndexRecordOption field_option,
                                                                 IndexRecordOption requested) {
  heldbytes::HeldBytes skip;
  heldbytes::HeldBytes postings;
  // Below 128 documents there is no skip header, and the bytes are the tail alone.
  if (doc_freq < COMPRESSION_BLOCK_SIZE) {
    postings = std::move(bytes);
  } else {
    auto cursor = bytes.as_span();
    auto skip_len = FW_TRY(common::VInt::deserialize(cursor));
    // deserialize moves the cursor past what it read, so the difference is the length of the VInt
    // itself.
    const uint64_t header = bytes.len() - cursor.size();
    if (skip_len > cursor.size()) return std::unexpected(postings_corrupt("skip data longer than the posting list"));
    skip = bytes.slice(header, header + skip_len);
    postings = bytes.slice(header + skip_len, bytes.len());
    const uint64_t full_blocks = doc_freq / COMPRESSION_BLOCK_SIZE;
    // Terms written without frequencies have short entries even in a field with them.
    if (skip_len < 8 * full_blocks) field_option = IndexRecordOption::Basic;
    const size_t entry_len = skip_entry_len(field_option);
    if (skip_len != full_blocks * entry_len) {
      return std::unexpected(postings_corrupt("skip data of " + std::to_string(skip_len) + " bytes for " +
                                     std::to_string(full_blocks) + " blocks"));
    }
    // Every block must lie inside the postings bytes; the reader then never checks again.
    uint64_t blocks_len = 0;
    for (uint64_t b = 0; b < full_blocks; ++b) {
      const auto e = skip.as_span().subspan(b * entry_len, entry_len);
      const uint8_t tf_bits = field_option == IndexRecordOption::Basic ? 0 : e[5];
      if (tf_bits > 32) return std::unexpected(postings_corrupt("frequency bit width " + std::to_string(tf_bits)));
      // The mask keeps the document width at 31 or less, so only the frequency width needed a
      // test. Widths 7 and 2 add 16 × 9 = 144 bytes.
      blocks_len += 16u * ((e[4] & 0x1Fu) + tf_bits);
    }
    // Bytes left over are no error, as they belong to the tail.
    if (blocks_len > postings.len()) return std::unexpected(postings_corrupt("blocks run past the posting list"));
  }
  // Skip and NotRecorded both leave frequencies undecoded, but with Skip the term still counts as
  // having them in term_has_freqs().
  FreqReading reading = FreqReading::Decode;
  if (field_option == IndexRecordOption::Basic) {
    reading = FreqReading::NotRecorded;
  } else if (requested == IndexRecordOption::Basic) {
    reading = FreqReading::Skip;
  }
  return Parts{std::move(postings), std::move(skip), field_option, reading};
}

Result<BlockSegmentPostings> BlockSegmentPostings::open(uint32_t doc_freq, const common::FileSlice& data,
                                                        IndexRecordOption field_option,
                                                        IndexRecordOption requested) {
  heldbytes::HeldBytes bytes = FW_TRY(data.read_bytes());
  Parts parts = FW_TRY(check(doc_freq, std::move(bytes), field_option, requested));
  return BlockSegmentPostings(doc_freq, std::move(parts.postings),
                              SkipReader(std::move(parts.skip), doc_freq, parts.field_option), parts.reading);
}

Result<void> BlockSegmentPostings::reopen(uint32_t doc_freq, heldbytes::HeldBytes data,
                                          IndexRecordOption field_option, IndexRecordOption requested) {
  Parts parts = FW_TRY(check(doc_freq, std::move(data), field_option, requested));
  // Every field as the constructor leaves it. The document slots are all rewritten by the
  // first load; the frequency slots are not when the list has none to decode.
  freq_decoder_.reset(1);
  block_loaded_ = false;
  freq_reading_ = parts.reading;
  term_has_freqs_ = parts.reading != FreqReading::NotRecorded;
  block_max_score_cache_.reset();
  doc_freq_ = doc_freq;
  postings_ = std::move(parts.postings);
  skip_reader_ = SkipReader(std::move(parts.skip), doc_freq, parts.field_option);
  corruption_.reset();
  // Has to come last: with block_loaded_ still set it would return at once, and a later
  // corruption_.reset() would forget damage found in the first block.
  load_block();
  return {};
}

void BlockSegmentPostings::mark_corrupted(const std::string& what) {
  // The first damage found is the one reported.
  if (!corruption_) corruption_ = postings_corrupt(what);
  skip_reader_.finish();
  // Decoding zero values empties a decoder: length 0 and every slot at the fill value, so seek
  // finds DOC_END in slot 0.
  doc_decoder_.uncompress_vint_sorted({}, 0, 0, DOC_END);
  freq_decoder_.uncompress_vint_unsorted({}, 0, 1);
  block_max_score_cache_.reset();
}

// Strictly, whichever delta form the block was written in: a term's documents never
// repeat, and a repeated one would break the order every reader of a doc set relies on.
bool BlockSegmentPostings::docs_in_order(size_t len) const {
  const DocId base = skip_reader_.last_doc_in_previous_block();
  const auto& d = doc_decoder_.full_output();
  if (len == 0) return true;
  // The first block has no document before it, so it may start with document 0; later blocks must
  // start above the base.
  if (!skip_reader_.is_first_block() && d[0] <= base) return false;
  for (size_t i = 1; i < len; ++i) {
    if (d[i] <= d[i - 1]) return false;
  }
  // The order is proven by now, so testing the last document covers the whole block.
  return d[len - 1] < DOC_END;
}

void BlockSegmentPostings::load_packed_block() {
  const SkipEntry& e = skip_reader_.entry();
  const auto bytes = postings_.as_span().subspan(skip_reader_.byte_offset());
  const auto used = doc_decoder_.unpack_sorted_block(bytes, skip_reader_.last_doc_in_previous_block(),
                                                     e.doc_num_bits, e.strict_delta);
  // The last document must equal the skip entry's, because blocks are chosen by that entry without
  // being decoded.
  if (!used || !docs_in_order(COMPRESSION_BLOCK_SIZE) ||
      doc_decoder_.output(COMPRESSION_BLOCK_SIZE - 1) != skip_reader_.last_doc_in_block()) {
    mark_corrupted("damaged block of 128 documents");
    return;
  }
  if (freq_reading_ == FreqReading::Decode) {
    if (!freq_decoder_.unpack_block(bytes.subspan(*used), e.tf_num_bits)) {
      mark_corrupted("damaged frequency block");
      return;
    }
    // The delta flag also tells how frequencies were stored: in a strict block a stored 0 means 1,
    // in other blocks the values are already final.
    if (e.strict_delta) freq_decoder_.add_to_all(1, COMPRESSION_BLOCK_SIZE);
  }
}

void BlockSegmentPostings::load_tail() {
  const uint32_t n = skip_reader_.entry().tail_len;
  const uint64_t offset = skip_reader_.byte_offset();
  // subspan requires an offset within the bytes. The empty span used otherwise makes a tail of n >
  // 0 values fail to decode, while n == 0 succeeds with no documents.
  const auto bytes = n == 0 || offset > postings_.len() ? std::span<const uint8_t>{}
                                                         : postings_.as_span().subspan(offset);
  const auto used = doc_decoder_.uncompress_vint_sorted(bytes, skip_reader_.last_doc_in_previous_block(), n, DOC_END);
  if (!used || !docs_in_order(n)) {
    mark_corrupted("damaged last block of documents");
    return;
  }
  if (freq_reading_ != FreqReading::Decode) return;
  // With n == 0 both sides are 0, and an empty tail says nothing about the term, so the flag
  // changes only for n > 0.
  if (*used == bytes.size()) {
    // Frequencies always follow the documents of a tail when the term records them.
    if (n > 0) term_has_freqs_ = false;
    return;
  }
  if (!freq_decoder_.uncompress_vint_unsorted(bytes.subspan(*used), n, DOC_END)) {
    mark_corrupted("damaged last block of frequencies");
  }
}

void BlockSegmentPostings::load_block() {
  if (block_loaded_) return;
  // Set before decoding, so a damaged block is not decoded again on the next call.
  block_loaded_ = true;
  if (skip_reader_.entry().kind == SkipEntry::Kind::Packed) {
    load_packed_block();
  } else {
    load_tail();
  }
}

void BlockSegmentPostings::next_block() {
  skip_reader_.advance();
  block_max_score_cache_.reset();
  block_loaded_ = false;
  load_block();
}

void BlockSegmentPostings::skip_to_block(DocId target) {
  // When the target lies in the current block, its decoded slots and cached maximum remain valid
  // and are kept.
  if (skip_reader_.seek(target)) {
    block_max_score_cache_.reset();
    block_loaded_ = false;
  }
}

size_t BlockSegmentPostings::seek(DocId target) {
  target = std::min(target, DOC_END);
  skip_to_block(target);
  load_block();
  // Branch-free search over all 128 slots: past a tail they hold DOC_END, so the slots
  // are always sorted.
  const auto& d = doc_decoder_.full_output();
  size_t start = 0;
  // start counts the slots below target. With five such slots, steps 64 to 8 add nothing, step 4
  // gives 4, step 2 adds nothing and step 1 gives 5. The steps sum to 127, so the result is always
  // a valid slot; slot 127 is never compared.
  for (size_t step = 64; step > 0; step /= 2) start += d[start + step - 1] < target ? step : 0;
  return start;
}

float BlockSegmentPostings::block_max_score(const FieldNormIds& fieldnorms, const BlockMaxScoring& weight) {
  if (block_max_score_cache_) return *block_max_score_cache_;
  const SkipEntry& e = skip_reader_.entry();
  if (e.kind == SkipEntry::Kind::Packed) {
    // The skip entry holds the block's maximum, so this works right after skip_to_block, before
    // anything is decoded.
    block_max_score_cache_ = weight.score(e.block_max_fieldnorm_id, e.block_max_tf);
    return *block_max_score_cache_;
  }
  // The bound of the whole term stands in for an undecoded tail. It is not cached, so a later call
  // can compute the closer one from the loaded documents.
  if (!block_loaded_) return weight.max_score();
  float best = 0.0f;
  const size_t n = std::min(doc_decoder_.output_len(), freq_decoder_.output_len());
  for (size_t i = 0; i < n; ++i) {
    const DocId doc = doc_decoder_.output(i);
    if (doc >= fieldnorms.num_docs()) continue;  // only damaged lists hold such documents
    best = std::max(best, weight.score(fieldnorms.fieldnorm_id(doc), freq_decoder_.output(i)));
  }
  block_max_score_cache_ = best;
  return best;
}

}  // namespace teralith
