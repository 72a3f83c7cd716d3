#pragma once

// Term recorders: the fixed-size record that the indexer keeps, as the value of a term's
// entry in the term index, for every distinct term of a segment being built; and how the
// bytes it recorded are replayed into the field serializer when the segment is written.
//
// Record layouts (packed, little-endian, stored unaligned in the term index's arena):
//   DocIdRecorder          list header (14 bytes), u32 current doc                 18 bytes
//   TermFrequencyRecorder  list header, u32 current doc, u32 term frequency in the
//                          current doc, u32 number of documents                   26 bytes
//   TfAndPositionRecorder  list header, u32 current doc, u32 number of documents  22 bytes
// The list header is the term's ExpUnrolledLinkedList, whose blocks live in the
// postings arena. Bytes the recorders append to it, all VInts (7 bits per byte, low
// group first, high bit on the last byte):
//   DocIdRecorder          per document: VInt(doc − previous doc), the first against 0.
//   TermFrequencyRecorder  VInt(first doc); then per further document VInt(frequency of
//                          the document before) and VInt(doc − previous doc). The last
//                          document's frequency stays in the recorder.
//   TfAndPositionRecorder  per document: VInt(doc − previous doc), then VInt(position + 1)
//                          per occurrence; every document but the last is followed by the
//                          byte 0x80 (VInt 0), written when the next document begins.
// Positions are stored plus one so that 0 can end a document.
//
// Replay turns the bytes back into FieldSerializer calls: positions come back as the
// document's first position followed by the gaps between consecutive positions.
//
// Thread safety: recorders belong to the one indexing worker building the segment.

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "postings/field_serializer.hpp"
#include "teralith/postings/doc_set.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_stacker/exp_unrolled_linked_list.hpp"
#include "teralith_stacker/memory_arena.hpp"

namespace teralith {

enum class RecorderKind : uint8_t { DocId, TermFrequency, TfAndPosition };

// The scratch space of replay, reused for every term of every field of a segment.
struct PostingsBuffers {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> values;
};

// Common to the recorder kinds: a fresh recorder (value-initialized) is an empty list with
// every counter 0. `new_term` is true for the term's first occurrence in the segment.
// Documents must come in non-decreasing order: `record` refuses an earlier document (kind
// invalid input) and leaves the recorder unchanged, so the segment writer can abandon
// the segment instead of writing a wrong posting list.

class [[gnu::packed]] DocIdRecorder {
 public:
  static constexpr RecorderKind kKind = RecorderKind::DocId;
  static constexpr bool kRecordsTermFreq = false;

  common::IoResult<void> record(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena);
  // A DocIdRecorder keeps no document count.
  std::optional<uint32_t> term_doc_freq() const { return std::nullopt; }
  // Replays every document into `serializer` (between the caller's new_term and
  // close_term), with frequency 0 and no positions.
  common::IoResult<void> serialize(const stacker::MemoryArena& arena, FieldSerializer& serializer,
                                   PostingsBuffers& buffers) const;

  const stacker::ExpUnrolledLinkedList& list() const { return list_; }
  DocId current_doc() const { return current_doc_; }

 private:
  stacker::ExpUnrolledLinkedList list_;
  DocId current_doc_ = 0;
};

class [[gnu::packed]] TermFrequencyRecorder {
 public:
  static constexpr RecorderKind kKind = RecorderKind::TermFrequency;
  static constexpr bool kRecordsTermFreq = true;

  common::IoResult<void> record(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena);
  std::optional<uint32_t> term_doc_freq() const { return term_doc_freq_; }
  // Each document with its frequency, no positions.
  common::IoResult<void> serialize(const stacker::MemoryArena& arena, FieldSerializer& serializer,
                                   PostingsBuffers& buffers) const;

  const stacker::ExpUnrolledLinkedList& list() const { return list_; }
  DocId current_doc() const { return current_doc_; }
  uint32_t current_tf() const { return current_tf_; }

 private:
  stacker::ExpUnrolledLinkedList list_;
  DocId current_doc_ = 0;
  uint32_t current_tf_ = 0;
  uint32_t term_doc_freq_ = 0;
};

class [[gnu::packed]] TfAndPositionRecorder {
 public:
  static constexpr RecorderKind kKind = RecorderKind::TfAndPosition;
  static constexpr bool kRecordsTermFreq = true;

  common::IoResult<void> record(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena);
  std::optional<uint32_t> term_doc_freq() const { return term_doc_freq_; }
  // Each document with as many positions as its frequency.
  common::IoResult<void> serialize(const stacker::MemoryArena& arena, FieldSerializer& serializer,
                                   PostingsBuffers& buffers) const;

  const stacker::ExpUnrolledLinkedList& list() const { return list_; }
  DocId current_doc() const { return current_doc_; }

 private:
  stacker::ExpUnrolledLinkedList list_;
  DocId current_doc_ = 0;
  uint32_t term_doc_freq_ = 0;
};

static_assert(sizeof(DocIdRecorder) == 18);
static_assert(sizeof(TermFrequencyRecorder) == 26);
static_assert(sizeof(TfAndPositionRecorder) == 22);

template <class R>
concept Recorder = std::is_trivially_copyable_v<R> &&
                   requires(R r, const R cr, DocId doc, uint32_t position, stacker::MemoryArena& arena,
                            FieldSerializer& serializer, PostingsBuffers& buffers) {
                     { R::kKind } -> std::convertible_to<RecorderKind>;
                     { R::kRecordsTermFreq } -> std::convertible_to<bool>;
                     { r.record(doc, position, true, arena) } -> std::same_as<common::IoResult<void>>;
                     { cr.term_doc_freq() } -> std::same_as<std::optional<uint32_t>>;
                     { cr.serialize(arena, serializer, buffers) } -> std::same_as<common::IoResult<void>>;
                   };

// The recorder kind a field's record option asks for.
RecorderKind recorder_kind_for(IndexRecordOption option);

}  // namespace teralith
