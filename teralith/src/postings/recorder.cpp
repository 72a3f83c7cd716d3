#include "postings/recorder.hpp"

#include "postings/block_decoder.hpp"

namespace teralith {
namespace {

common::IoError damaged_list() {
  return common::IoError(common::IoErrorKind::InvalidData, "damaged postings list in the indexing arena");
}

// Reads VInts from the front of a recorded list, and the documents they delta-code.
class VIntCursor {
 public:
  explicit VIntCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return pos_ >= bytes_.size(); }
  common::IoResult<uint32_t> next() {
    const auto v = read_vint32(bytes_.subspan(pos_));
    if (!v) return std::unexpected(damaged_list());
    pos_ += v->len;
    return v->value;
  }
  // The next document: the previous one plus the next VInt.
  common::IoResult<DocId> next_doc() {
    auto delta = next();
    if (!delta) return std::unexpected(delta.error());
    doc_ += *delta;
    return doc_;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  DocId doc_ = 0;
};

}  // namespace

void RecordedBytes::push_vint(uint32_t v) {
  while (v >= 0x80) {
    bytes_[len_++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  }
  bytes_[len_++] = static_cast<uint8_t>(v | 0x80);
}

RecordedBytes DocIdRecorder::record(DocId doc, uint32_t, bool new_term) {
  RecordedBytes out;
  if (new_term || doc != current_doc) {
    out.push_vint(doc - current_doc);
    current_doc = doc;
  }
  return out;
}

common::IoResult<void> DocIdRecorder::serialize(std::span<const uint8_t> bytes, FieldSerializer& serializer,
                                                std::vector<uint32_t>&) const {
  VIntCursor cursor(bytes);
  while (!cursor.empty()) {
    auto doc = cursor.next_doc();
    if (!doc) return std::unexpected(doc.error());
    if (auto r = serializer.write_doc(*doc, 0, {}); !r) return r;
  }
  return {};
}

RecordedBytes TermFrequencyRecorder::record(DocId doc, uint32_t, bool new_term) {
  RecordedBytes out;
  if (new_term) {
    out.push_vint(doc);
    current_doc = doc;
    current_tf = 1;
    term_doc_freq_ = 1;
  } else if (doc == current_doc) {
    ++current_tf;
  } else {
    out.push_vint(current_tf);
    out.push_vint(doc - current_doc);
    current_doc = doc;
    current_tf = 1;
    ++term_doc_freq_;
  }
  return out;
}

common::IoResult<void> TermFrequencyRecorder::serialize(std::span<const uint8_t> bytes, FieldSerializer& serializer,
                                                        std::vector<uint32_t>&) const {
  VIntCursor cursor(bytes);
  while (!cursor.empty()) {
    auto doc = cursor.next_doc();
    if (!doc) return std::unexpected(doc.error());
    uint32_t tf = current_tf;  // the last document's frequency is not in the list
    if (!cursor.empty()) {
      auto f = cursor.next();
      if (!f) return std::unexpected(f.error());
      tf = *f;
    }
    if (auto r = serializer.write_doc(*doc, tf, {}); !r) return r;
  }
  return {};
}

RecordedBytes TfAndPositionRecorder::record(DocId doc, uint32_t position, bool new_term) {
  RecordedBytes out;
  if (new_term) {
    out.push_vint(doc);
    current_doc = doc;
    term_doc_freq_ = 1;
  } else if (doc != current_doc) {
    out.push_byte(0x80);
    out.push_vint(doc - current_doc);
    current_doc = doc;
    ++term_doc_freq_;
  }
  out.push_vint(position + 1);
  return out;
}

common::IoResult<void> TfAndPositionRecorder::serialize(std::span<const uint8_t> bytes, FieldSerializer& serializer,
                                                        std::vector<uint32_t>& buffer) const {
  VIntCursor cursor(bytes);
  while (!cursor.empty()) {
    auto doc = cursor.next_doc();
    if (!doc) return std::unexpected(doc.error());
    buffer.clear();
    uint32_t previous = 1;
    while (!cursor.empty()) {
      auto v = cursor.next();
      if (!v) return std::unexpected(v.error());
      if (*v == 0) break;  // end of this document's positions
      buffer.push_back(*v - previous);
      previous = *v;
    }
    if (auto r = serializer.write_doc(*doc, static_cast<uint32_t>(buffer.size()), buffer); !r) return r;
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

std::span<const uint8_t> JsonTermKeys::key(uint32_t path_id, std::string_view path,
                                           std::span<const uint8_t> term_bytes) {
  if (path_id != path_id_) {
    key_.clear();
    for (char c : path) key_.push_back(c == '\0' ? uint8_t{'0'} : static_cast<uint8_t>(c));
    key_.push_back(0x00);
    path_len_ = key_.size();
    path_id_ = path_id;
  }
  key_.resize(path_len_);
  key_.insert(key_.end(), term_bytes.begin(), term_bytes.end());
  return key_;
}

common::IoResult<RecorderKind> json_term_recorder_kind(std::span<const uint8_t> term_bytes, RecorderKind text_kind) {
  if (!term_bytes.empty()) {
    switch (term_bytes[0]) {
      case 0x73:  // text
        return text_kind;
      case 0x62: case 0x64: case 0x66: case 0x68: case 0x69: case 0x6A: case 0x6F: case 0x70: case 0x75:
        return RecorderKind::DocId;
      default:
        break;
    }
  }
  return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "Invalid type code in JSON term"));
}

}  // namespace teralith
