#include "postings/recorder.hpp"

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

// Reads VInts from the front of a recorded list, and the documents they delta-code.
class VIntCursor {
 public:
  explicit VIntCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return pos_ >= bytes_.size(); }
  common::IoResult<uint32_t> next() {
    uint32_t v = 0;
    const uint8_t* end = common::decode_vint32_short(bytes_.data() + pos_, bytes_.data() + bytes_.size(), &v);
    if (end == nullptr) return std::unexpected(damaged_list());
    pos_ = static_cast<size_t>(end - bytes_.data());
    return v;
  }
  // The next document: the previous one plus the next VInt.
  common::IoResult<DocId> next_doc() {
    auto delta = FW_TRY(next());
    doc_ += delta;
    return doc_;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  DocId doc_ = 0;
};

// The whole list, read into the reusable byte buffer.
VIntCursor read_list(const stacker::ExpUnrolledLinkedList& list, const stacker::MemoryArena& arena,
                     PostingsBuffers& buffers) {
  buffers.bytes.clear();
  list.read_to_end(arena, buffers.bytes);
  return VIntCursor(buffers.bytes);
}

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
                                                PostingsBuffers& buffers) const {
  VIntCursor cursor = read_list(list_, arena, buffers);
  while (!cursor.empty()) {
    auto doc = FW_TRY(cursor.next_doc());
    FW_TRY(serializer.write_doc(doc, 0, {}));
  }
  return {};
}

common::IoResult<void> TermFrequencyRecorder::serialize(const stacker::MemoryArena& arena,
                                                        FieldSerializer& serializer, PostingsBuffers& buffers) const {
  VIntCursor cursor = read_list(list_, arena, buffers);
  while (!cursor.empty()) {
    auto doc = FW_TRY(cursor.next_doc());
    uint32_t tf = current_tf_;  // the last document's frequency is not in the list
    if (!cursor.empty()) {
      tf = FW_TRY(cursor.next());
    }
    FW_TRY(serializer.write_doc(doc, tf, {}));
  }
  return {};
}

common::IoResult<void> TfAndPositionRecorder::serialize(const stacker::MemoryArena& arena,
                                                        FieldSerializer& serializer, PostingsBuffers& buffers) const {
  VIntCursor cursor = read_list(list_, arena, buffers);
  std::vector<uint32_t>& deltas = buffers.values;
  while (!cursor.empty()) {
    auto doc = FW_TRY(cursor.next_doc());
    deltas.clear();
    uint32_t previous = 1;
    while (!cursor.empty()) {
      auto v = FW_TRY(cursor.next());
      if (v == 0) break;  // end of this document's positions
      deltas.push_back(v - previous);
      previous = v;
    }
    FW_TRY(serializer.write_doc(doc, static_cast<uint32_t>(deltas.size()), deltas));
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
