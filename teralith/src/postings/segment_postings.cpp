#include "postings/segment_postings.hpp"

#include <algorithm>

namespace teralith {

DocId SegmentPostings::advance() {
  if (cur_ == COMPRESSION_BLOCK_SIZE - 1) {
    block_cursor_.next_block();
    cur_ = 0;
  } else {
    ++cur_;
  }
  return doc();
}

DocId SegmentPostings::seek(DocId target) {
  // Callers seek to doc + 1; past the last document that is DOC_END + 1.
  target = std::min(target, DOC_END);
  const DocId d = doc();
  if (d >= target) return d;
  // The next document is the likeliest answer: try it before the skip data.
  cur_ = std::min(cur_ + 1, COMPRESSION_BLOCK_SIZE - 1);
  if (doc() >= target) return doc();
  cur_ = block_cursor_.seek(target);
  return doc();
}

SeekExactResult SegmentPostings::seek_exact(DocId target) {
  if (target >= DOC_END) return {false, target};
  const DocId d = seek(target);
  return {d == target, d};
}

uint32_t SegmentPostings::count(const common::AliveBitSet& alive) {
  uint32_t n = 0;
  for (DocId d = doc(); d != DOC_END; d = advance()) n += is_alive_doc(alive, d) ? 1 : 0;
  return n;
}

uint32_t SegmentPostings::doc_freq_given_deletes(const common::AliveBitSet& alive) const {
  // A list shorter than a block is all in the block already decoded: count there rather
  // than walk a copy of the whole cursor (most terms of a merge are such lists).
  if (block_cursor_.doc_freq() < COMPRESSION_BLOCK_SIZE) {
    const std::span<const DocId> docs = block_cursor_.docs();
    uint32_t n = 0;
    for (size_t i = cur_; i < docs.size(); ++i) n += is_alive_doc(alive, docs[i]) ? 1 : 0;
    return n;
  }
  SegmentPostings copy = *this;
  return copy.count(alive);
}

uint64_t SegmentPostings::position_index() {
  const uint64_t block_offset = block_cursor_.position_offset();
  // Every block starts at its own offset (each document has at least one position).
  if (!position_cursor_ || position_cursor_->block_offset != block_offset || position_cursor_->cur > cur_) {
    position_cursor_ = PositionCursor{block_offset, 0, block_offset};
  }
  for (size_t i = position_cursor_->cur; i < cur_; ++i) position_cursor_->index += block_cursor_.freq(i);
  position_cursor_->cur = cur_;
  return position_cursor_->index;
}

Result<void> SegmentPostings::append_positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) {
  // A term written without frequencies has no positions to read.
  if (!position_reader_ || !block_cursor_.term_has_freqs()) return {};
  const size_t n = term_freq();
  const uint64_t read_index = position_index();
  const size_t start = output.size();
  // Grown block by block so that a damaged frequency cannot make us reserve more than
  // the stored positions.
  size_t done = 0;
  while (done < n) {
    const size_t chunk = std::min<size_t>(n - done, COMPRESSION_BLOCK_SIZE);
    output.resize(start + done + chunk);
    auto r = position_reader_->read(read_index + done, std::span(output).subspan(start + done, chunk));
    if (!r) {
      output.resize(start);
      return r;
    }
    done += chunk;
  }
  uint32_t running = offset;
  for (size_t i = start; i < output.size(); ++i) {
    running += output[i];
    output[i] = running;
  }
  return {};
}

}  // namespace teralith
