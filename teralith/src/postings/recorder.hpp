#pragma once

// Term recorders: what the indexer keeps per distinct term of a segment being built, and
// how a term's recorded bytes are replayed into the field serializer when the segment is
// written.
//
// Each term owns a growing byte list in the indexing arena; the postings writer keeps the
// list beside the term's recorder (a small fixed-size record of counters), appends the
// bytes that each recording call returns, and hands the whole list back for replay. All
// numbers in the lists are VInts (7 bits per byte, low group first, high bit on the last
// byte):
//
//   DocIdRecorder          per document: VInt(doc − previous doc), the first against 0.
//   TermFrequencyRecorder  VInt(first doc); then per further document VInt(frequency of
//                          the document before) and VInt(doc − previous doc). The last
//                          document's frequency stays in the recorder.
//   TfAndPositionRecorder  per document: VInt(doc − previous doc), then VInt(position + 1)
//                          per occurrence; every document but the last is followed by the
//                          byte 0x80 (VInt 0), written when the next document begins.
//
// Replay turns the bytes back into FieldSerializer calls: positions come back as the
// document's first position followed by the gaps between consecutive positions.
//
// Thread safety: recorders belong to the one indexing worker building the segment.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "postings/field_serializer.hpp"
#include "teralith/postings/doc_set.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

// The bytes one recording call asks to append to the term's list (at most 0x80 and two
// five-byte VInts).
class RecordedBytes {
 public:
  void push_vint(uint32_t v);
  void push_byte(uint8_t b) { bytes_[len_++] = b; }
  std::span<const uint8_t> span() const { return {bytes_.data(), len_}; }

 private:
  std::array<uint8_t, 16> bytes_{};
  uint8_t len_ = 0;
};

enum class RecorderKind : uint8_t { DocId, TermFrequency, TfAndPosition };

struct DocIdRecorder {
  static constexpr RecorderKind kKind = RecorderKind::DocId;
  static constexpr bool kRecordsTermFreq = false;
  DocId current_doc = 0;

  // One occurrence of the term in `doc` at `position`; `new_term` for the term's first.
  RecordedBytes record(DocId doc, uint32_t position, bool new_term);
  // A DocIdRecorder keeps no document count.
  uint32_t term_doc_freq() const { return 0; }
  common::IoResult<void> serialize(std::span<const uint8_t> bytes, FieldSerializer& serializer,
                                   std::vector<uint32_t>& buffer) const;
};

struct TermFrequencyRecorder {
  static constexpr RecorderKind kKind = RecorderKind::TermFrequency;
  static constexpr bool kRecordsTermFreq = true;
  DocId current_doc = 0;
  uint32_t current_tf = 0;
  uint32_t term_doc_freq_ = 0;

  RecordedBytes record(DocId doc, uint32_t position, bool new_term);
  uint32_t term_doc_freq() const { return term_doc_freq_; }
  common::IoResult<void> serialize(std::span<const uint8_t> bytes, FieldSerializer& serializer,
                                   std::vector<uint32_t>& buffer) const;
};

struct TfAndPositionRecorder {
  static constexpr RecorderKind kKind = RecorderKind::TfAndPosition;
  static constexpr bool kRecordsTermFreq = true;
  DocId current_doc = 0;
  uint32_t term_doc_freq_ = 0;

  RecordedBytes record(DocId doc, uint32_t position, bool new_term);
  uint32_t term_doc_freq() const { return term_doc_freq_; }
  common::IoResult<void> serialize(std::span<const uint8_t> bytes, FieldSerializer& serializer,
                                   std::vector<uint32_t>& buffer) const;
};

// The recorder kind a field's record option asks for.
RecorderKind recorder_kind_for(IndexRecordOption option);

// One term's replay: new_term (with the recorder's document count, and whether it keeps
// frequencies), every recorded document, close_term. The first error ends it.
template <class R>
common::IoResult<void> serialize_term(std::span<const uint8_t> key, const R& recorder,
                                      std::span<const uint8_t> recorded_bytes, FieldSerializer& serializer,
                                      std::vector<uint32_t>& buffer) {
  if (auto r = serializer.new_term(key, recorder.term_doc_freq(), R::kRecordsTermFreq); !r) return r;
  if (auto r = recorder.serialize(recorded_bytes, serializer, buffer); !r) return r;
  return serializer.close_term();
}

// Dictionary keys of a JSON-object field: the path text with every 0x00 byte replaced by
// '0', one 0x00 byte, then the term bytes (type code first). The path part is rebuilt
// only when the path changes from one term to the next.
class JsonTermKeys {
 public:
  JsonTermKeys() { key_.reserve(48); }
  // REQUIRES: `path` is the text of `path_id`.
  std::span<const uint8_t> key(uint32_t path_id, std::string_view path, std::span<const uint8_t> term_bytes);

 private:
  std::vector<uint8_t> key_;
  size_t path_len_ = 0;
  uint32_t path_id_ = ~uint32_t{0};
};

// How a JSON term is replayed: text (type code 's') with the field's own recorder kind,
// the other known value types as documents only. An unknown code is an error ("Invalid
// type code in JSON term"), which data indexed by this engine never gives.
common::IoResult<RecorderKind> json_term_recorder_kind(std::span<const uint8_t> term_bytes,
                                                       RecorderKind text_kind);

}  // namespace teralith
