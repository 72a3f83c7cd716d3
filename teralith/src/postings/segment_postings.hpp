#pragma once

// SegmentPostings: one term's postings document by document, with term frequencies and,
// when they were asked for and recorded, positions.
//
// Moving to the next document is a cursor step inside the decoded block; a block is
// decoded only when the cursor leaves the one before. Positions are decoded only on
// request. Deleted documents are not filtered.
//
// Thread safety: one thread at a time; copies are independent.

#include <cstdint>
#include <optional>
#include <vector>

#include "positions/position_reader.hpp"
#include "postings/block_segment_postings.hpp"
#include "teralith/postings/postings.hpp"

namespace teralith {

class SegmentPostings final : public Postings {
 public:
  SegmentPostings(BlockSegmentPostings block_cursor, std::optional<PositionReader> position_reader)
      : block_cursor_(std::move(block_cursor)), position_reader_(std::move(position_reader)) {}
  static SegmentPostings empty() { return SegmentPostings(BlockSegmentPostings::empty(), std::nullopt); }

  DocId advance() override;
  DocId seek(DocId target) override;
  SeekExactResult seek_exact(DocId target) override;
  DocId doc() const override { return block_cursor_.doc(cur_); }
  uint32_t size_hint() const override { return block_cursor_.doc_freq(); }
  uint64_t cost() const override { return block_cursor_.doc_freq(); }
  uint32_t count(const common::AliveBitSet& alive) override;

  uint32_t term_freq() const override { return block_cursor_.freq(cur_); }
  Result<void> append_positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) override;

  // How many of the documents from the current one on are alive; the postings do not move.
  uint32_t doc_freq_given_deletes(const common::AliveBitSet& alive) const;

  uint32_t doc_freq() const { return block_cursor_.doc_freq(); }
  BlockSegmentPostings& block_cursor() { return block_cursor_; }
  const BlockSegmentPostings& block_cursor() const { return block_cursor_; }
  // The damage met while decoding documents, if any (the postings then ended early).
  const std::optional<TeralithError>& corruption() const { return block_cursor_.corruption(); }

 private:
  friend class InvertedIndexReader;  // reads other lists into this one's buffers

  // Back to the first document, for a list just read in.
  void restart() {
    cur_ = 0;
    position_cursor_.reset();
  }

  // Index of the current document's first position: the block's position offset plus
  // the frequencies of the documents before it in the block, summed on from the last call
  // so that walking a block document by document adds each frequency once.
  uint64_t position_index();

  BlockSegmentPostings block_cursor_;
  std::optional<PositionReader> position_reader_;
  size_t cur_ = 0;
  struct PositionCursor {
    uint64_t block_offset = 0;
    size_t cur = 0;
    uint64_t index = 0;
  };
  std::optional<PositionCursor> position_cursor_;
};

}  // namespace teralith
