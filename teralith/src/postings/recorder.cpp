#include "postings/recorder.hpp"

#include <array>
#include <span>
#include <string>

#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// The bytes of one recording call (at most 0x80 and two five-byte VInts), gathered so
// that the list is appended to once per call.
class RecordedBytes {
 public:
  void push_vint(uint32_t v) {
    len_ = static_cast<uint8_t>(common::encode_vint(bytes_.data() + len_, v) - bytes_.data());
  }
  void push_byte(uint8_t b) { bytes_[len_++] = b; }
  void append_to(stacker::ExpUnrolledLinkedList& list, stacker::MemoryArena& arena) const {
    list.append(std::span(bytes_.data(), len_), arena);
  }

 private:
  std::array<uint8_t, 16> bytes_{};
  uint8_t len_ = 0;
};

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

// Documents reach a term in increasing order; an earlier one would be delta-coded as a
// huge gap and silently written as another document.
common::IoResult<void> check_order(DocId doc, DocId current_doc, bool new_term) {
  if (!new_term && doc < current_doc) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "document " + std::to_string(doc) +
                                                                                 " recorded after document " +
                                                                                 std::to_string(current_doc)));
  }
  return {};
}

}  // namespace

common::IoResult<void> DocIdRecorder::record(DocId doc, uint32_t, bool new_term, stacker::MemoryArena& arena) {
  FW_TRY(check_order(doc, current_doc_, new_term));
  if (!new_term && doc == current_doc_) return {};
  RecordedBytes out;
  out.push_vint(doc - current_doc_);
  out.append_to(list_, arena);
  current_doc_ = doc;
  return {};
}

common::IoResult<void> DocIdRecorder::serialize(const stacker::MemoryArena& arena, FieldSerializer& serializer,
                                                PostingsBuffers& buffers) const {
  VIntCursor cursor = read_list(list_, arena, buffers);
  while (!cursor.empty()) {
    auto doc = FW_TRY(cursor.next_doc());
    FW_TRY(serializer.write_doc(doc, 0, {}));
  }
  return {};
}

common::IoResult<void> TermFrequencyRecorder::record(DocId doc, uint32_t, bool new_term, stacker::MemoryArena& arena) {
  FW_TRY(check_order(doc, current_doc_, new_term));
  RecordedBytes out;
  if (new_term) {
    out.push_vint(doc);
    current_tf_ = 1;
    term_doc_freq_ = 1;
  } else if (doc == current_doc_) {
    ++current_tf_;
    return {};
  } else {
    out.push_vint(current_tf_);
    out.push_vint(doc - current_doc_);
    current_tf_ = 1;
    ++term_doc_freq_;
  }
  current_doc_ = doc;
  out.append_to(list_, arena);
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

common::IoResult<void> TfAndPositionRecorder::record(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena) {
  FW_TRY(check_order(doc, current_doc_, new_term));
  RecordedBytes out;
  if (new_term) {
    out.push_vint(doc);
    current_doc_ = doc;
    term_doc_freq_ = 1;
  } else if (doc != current_doc_) {
    out.push_byte(0x80);
    out.push_vint(doc - current_doc_);
    current_doc_ = doc;
    ++term_doc_freq_;
  }
  out.push_vint(position + 1);
  out.append_to(list_, arena);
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
