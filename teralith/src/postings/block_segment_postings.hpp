#pragma once

// BlockSegmentPostings: one term's posting list read a block of 128 documents at a time.
//
// Posting list layout (postings_serializer.hpp writes it; n documents, F = n ÷ 128 full
// blocks, r = n mod 128 in the tail):
//   when n >= 128: VInt skip length, then F skip entries (skip_reader.hpp)
//   F full blocks: 128 documents packed as strictly-increasing deltas against the last
//     document of the block before (16 × width bytes), then, when the term records
//     frequencies, the 128 frequencies minus one, packed plain
//   the tail: r document deltas as VInts, then (with frequencies) r frequencies as VInts
//
// Opening checks the skip data against the bytes (entry count, widths, total block
// length), and every decoded block is checked to be strictly increasing, above the block
// before and below DOC_END, with the last document its skip entry announces. Damage
// found while decoding ends the list early (every slot DOC_END) and is kept as
// corruption() for callers that want to know; nothing is read outside the term's bytes.
//
// Deleted documents are not filtered here.
//
// Thread safety: one thread at a time; copies are independent.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "heldbytes/held_bytes.hpp"
#include "postings/block_decoder.hpp"
#include "postings/block_max_scoring.hpp"
#include "postings/skip_reader.hpp"
#include "teralith/error.hpp"
#include "teralith/postings/doc_set.hpp"
#include "teralith/schema/index_record_option.hpp"
#include "teralith_common/file_slice.hpp"

namespace teralith {

class BlockSegmentPostings {
 public:
  enum class FreqReading : uint8_t { NotRecorded, Skip, Decode };

  // Positioned on its first block, already loaded. `field_option` is what the field was
  // written with, `requested` what the caller needs (frequencies are decoded only when
  // both have them).
  static Result<BlockSegmentPostings> open(uint32_t doc_freq, const common::FileSlice& data,
                                           IndexRecordOption field_option, IndexRecordOption requested);
  // A list without documents.
  static BlockSegmentPostings empty();
  // Makes this cursor what open() would give for these arguments, keeping its buffers
  // (a merge reads millions of short lists one after the other). On failure the cursor
  // is left unusable until it is reopened.
  Result<void> reopen(uint32_t doc_freq, heldbytes::HeldBytes data, IndexRecordOption field_option,
                      IndexRecordOption requested);

  void load_block();
  void next_block();
  // The first slot (0..127) of the block now loaded whose document is >= target; a
  // target past DOC_END ends the list like DOC_END.
  size_t seek(DocId target);
  // Moves to the block that may hold target without decoding anything.
  void skip_to_block(DocId target);
  // An upper bound of the score of any document of the current block.
  float block_max_score(const FieldNormIds& fieldnorms, const BlockMaxScoring& weight);

  std::span<const DocId> docs() const { return doc_decoder_.output_array(); }
  std::span<const uint32_t> freqs() const { return freq_decoder_.output_array(); }
  // All 128 slots (past a tail they hold DOC_END, and 1 or DOC_END for frequencies).
  const std::array<DocId, COMPRESSION_BLOCK_SIZE>& full_docs() const { return doc_decoder_.full_output(); }
  DocId doc(size_t i) const { return doc_decoder_.output(i); }
  uint32_t freq(size_t i) const { return freq_decoder_.output(i); }
  size_t block_len() const { return doc_decoder_.output_len(); }
  uint32_t doc_freq() const { return doc_freq_; }
  uint64_t position_offset() const { return skip_reader_.position_offset(); }
  DocId last_doc_in_block() const { return skip_reader_.last_doc_in_block(); }
  bool block_is_loaded() const { return block_loaded_; }
  FreqReading freq_reading() const { return freq_reading_; }
  // False when the term was written without frequencies (and so without positions); a
  // tail-only list shows it only once its tail is decoded.
  bool term_has_freqs() const { return term_has_freqs_; }
  // The damage met while decoding, if any (the list then ended early).
  const std::optional<TeralithError>& corruption() const { return corruption_; }

 private:
  BlockSegmentPostings(uint32_t doc_freq, heldbytes::HeldBytes postings, SkipReader skip_reader, FreqReading reading);
  // The checked parts of a posting list, before any block is decoded.
  struct Parts {
    heldbytes::HeldBytes postings;
    heldbytes::HeldBytes skip;
    IndexRecordOption field_option;
    FreqReading reading;
  };
  static Result<Parts> check(uint32_t doc_freq, heldbytes::HeldBytes bytes, IndexRecordOption field_option,
                             IndexRecordOption requested);
  void load_packed_block();
  void load_tail();
  void mark_corrupted(const std::string& what);
  bool docs_in_order(size_t len) const;

  BlockDecoder doc_decoder_{DOC_END};
  bool block_loaded_ = false;
  BlockDecoder freq_decoder_{1};
  FreqReading freq_reading_ = FreqReading::NotRecorded;
  bool term_has_freqs_ = true;
  std::optional<float> block_max_score_cache_;
  uint32_t doc_freq_ = 0;
  heldbytes::HeldBytes postings_;
  SkipReader skip_reader_;
  std::optional<TeralithError> corruption_;
};

}  // namespace teralith
