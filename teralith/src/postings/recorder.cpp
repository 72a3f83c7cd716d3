#include "postings/recorder.hpp"

#include <optional>
#include <span>
#include <string>

#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// The lists are written by this file only, so a damaged one is a bug of ours; it is still
// reported rather than read past.
common::IoError damaged_list() {
  return common::IoError(common::IoErrorKind::InvalidData, "damaged postings list in the indexing arena");
}

// Reads VInts from the front of a recorded list, and the documents they delta-code,
// straight from the list's blocks in the arena.
class VIntCursor {
 public:
  VIntCursor(const stacker::ExpUnrolledLinkedList& list, const stacker::MemoryArena& arena)
      : blocks_(list.blocks(arena)) {}
  bool empty() { return p_ == end_ && !next_block(); }
  // False for a VInt the list ends inside of, or one past 32 bits.
  [[gnu::always_inline]] bool next(uint32_t& value) {
    if (decode_short(p_, end_, value)) [[likely]] return true;
    const auto slow = next_slow();
    if (slow) value = *slow;
    return slow.has_value();
  }
  // The next document: the previous one plus the next VInt.
  bool next_doc(DocId& doc) {
    uint32_t delta = 0;
    if (!next(delta)) return false;
    doc_ += delta;
    doc = doc_;
    return true;
  }
  // Reads one document's positions, up to the 0 that ends them or the end of the list,
  // as deltas into `deltas`, which serves as scratch and only grows: sets their count,
  // false for a damaged list.
  bool read_positions(std::vector<uint32_t>& deltas, size_t& count) {
    if (deltas.size() < 64) deltas.resize(64);
    uint32_t* out = deltas.data();
    uint32_t* out_end = out + deltas.size();
    // The place in the block lives in locals here: this loop runs for every position.
    const uint8_t* p = p_;
    const uint8_t* end = end_;
    uint32_t previous = 1;
    for (;;) {
      uint32_t v;
      if (!decode_short(p, end, v)) [[unlikely]] {
        p_ = p;
        const bool at_end = empty();
        p = p_;
        end = end_;
        if (at_end) break;
        const auto slow = next_slow();
        if (!slow) return false;
        v = *slow;
        p = p_;
        end = end_;
      }
      if (v == 0) break;  // end of this document's positions
      if (out == out_end) [[unlikely]] {
        const size_t n = deltas.size();
        deltas.resize(2 * n);
        out = deltas.data() + n;
        out_end = deltas.data() + deltas.size();
      }
      *out++ = v - previous;
      previous = v;
    }
    p_ = p;
    count = static_cast<size_t>(out - deltas.data());
    return true;
  }

 private:
  // Positions count characters, so most values of a list take one to three bytes: those
  // decode inline unless the block ends within three bytes. A longer VInt that runs past
  // the block's end reads as damaged here and is left to next_slow, which reads across
  // blocks. False leaves `p` as it was.
  [[gnu::always_inline]] static bool decode_short(const uint8_t*& p, const uint8_t* end, uint32_t& value) {
    if (end - p < 3) return false;
    const uint8_t* next = common::decode_vint32_short(p, end, &value);
    if (next == nullptr) return false;
    p = next;
    return true;
  }
  // Moves to the next block that holds bytes; false at the end of the list.
  bool next_block() {
    while (blocks_.has_next()) {
      const auto block = blocks_.next();
      p_ = block.data();
      end_ = block.data() + block.size();
      if (p_ != end_) return true;
    }
    return false;
  }
  // A VInt near the end of a block, which may go on in the next one, or a long one.
  [[gnu::noinline]] std::optional<uint32_t> next_slow() {
    uint8_t bytes[common::kMaxVIntBytes32];
    size_t n = 0;
    while (n < sizeof bytes) {
      if (p_ == end_ && !next_block()) break;
      bytes[n] = *p_++;
      if (bytes[n++] & 0x80) break;
    }
    uint32_t value = 0;
    if (common::decode_vint32(bytes, bytes + n, &value) == nullptr) return std::nullopt;
    return value;
  }

  stacker::ExpUnrolledLinkedList::BlockReader blocks_;
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  DocId doc_ = 0;
};

}  // namespace

namespace recorder_detail {

common::IoError out_of_order(DocId doc, DocId current_doc) {
  return common::IoError(common::IoErrorKind::InvalidInput,
                         "document " + std::to_string(doc) + " recorded after document " + std::to_string(current_doc));
}

common::IoResult<void> out_of_order_result(DocId doc, DocId current_doc) {
  return std::unexpected(out_of_order(doc, current_doc));
}

}  // namespace recorder_detail

common::IoResult<void> DocIdRecorder::serialize(const stacker::MemoryArena& arena, FieldSerializer& serializer,
                                                PostingsBuffers&) const {
  VIntCursor cursor(list_, arena);
  while (!cursor.empty()) {
    DocId doc = 0;
    if (!cursor.next_doc(doc)) return std::unexpected(damaged_list());
    FW_TRY(serializer.write_doc(doc, 0, {}));
  }
  return {};
}

common::IoResult<void> TermFrequencyRecorder::serialize(const stacker::MemoryArena& arena,
                                                        FieldSerializer& serializer, PostingsBuffers&) const {
  VIntCursor cursor(list_, arena);
  while (!cursor.empty()) {
    DocId doc = 0;
    if (!cursor.next_doc(doc)) return std::unexpected(damaged_list());
    uint32_t tf = current_tf_;  // the last document's frequency is not in the list
    if (!cursor.empty() && !cursor.next(tf)) return std::unexpected(damaged_list());
    FW_TRY(serializer.write_doc(doc, tf, {}));
  }
  return {};
}

common::IoResult<void> TfAndPositionRecorder::serialize(const stacker::MemoryArena& arena,
                                                        FieldSerializer& serializer, PostingsBuffers& buffers) const {
  VIntCursor cursor(list_, arena);
  std::vector<uint32_t>& deltas = buffers.values;
  while (!cursor.empty()) {
    DocId doc = 0;
    if (!cursor.next_doc(doc)) return std::unexpected(damaged_list());
    size_t count = 0;
    if (!cursor.read_positions(deltas, count)) return std::unexpected(damaged_list());
    FW_TRY(serializer.write_doc(doc, static_cast<uint32_t>(count), std::span<const uint32_t>(deltas.data(), count)));
  }
  return {};
}

RecorderKind recorder_kind_for(IndexRecordOption option) {
  switch (option) {
    case IndexRecordOption::Basic: return RecorderKind::DocId;
    case IndexRecordOption::WithFreqs: return RecorderKind::TermFrequency;
    case IndexRecordOption::WithFreqsAndPositions: return RecorderKind::TfAndPosition;
  }
  return RecorderKind::DocId;
}

}  // namespace teralith
