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

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "postings/field_serializer.hpp"
#include "teralith/postings/doc_set.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/vint.hpp"
#include "teralith_stacker/exp_unrolled_linked_list.hpp"
#include "teralith_stacker/memory_arena.hpp"

namespace teralith {

enum class RecorderKind : uint8_t { DocId, TermFrequency, TfAndPosition };

// The scratch space of replay, reused for every term of every field of a segment.
struct PostingsBuffers {
  std::vector<uint32_t> values;
};

// Common to the recorder kinds: a fresh recorder (value-initialized) is an empty list with
// every counter 0. `new_term` is true for the term's first occurrence in the segment.
// Documents must come in non-decreasing order: `record` refuses an earlier document (kind
// invalid input) and leaves the recorder unchanged, so the segment writer can abandon
// the segment instead of writing a wrong posting list.

// The recording calls run once per token indexed, so they and their order check are
// inline here; only the error text is made out of line.
namespace recorder_detail {

[[gnu::cold]] common::IoError out_of_order(DocId doc, DocId current_doc);

// Documents reach a term in increasing order; an earlier one would be delta-coded as a
// huge gap and silently written as another document. The test is plain and inline; the
// error result is built out of line, only for the document that fails it.
[[gnu::always_inline]] inline bool is_out_of_order(DocId doc, DocId current_doc, bool new_term) {
  return !new_term && doc < current_doc;
}
[[gnu::cold, gnu::noinline]] common::IoResult<void> out_of_order_result(DocId doc, DocId current_doc);

// Appends VInts, and the byte that ends a document, to a recorder's list: written
// straight into the list's current block while it has room for the longest call (at most
// 0x80 and two five-byte VInts).
class RecordedBytes {
 public:
  explicit RecordedBytes(uint8_t* out) : out_(out) {}
  [[gnu::always_inline]] void push_vint(uint32_t v) { out_ = common::encode_vint(out_, v); }
  void push_byte(uint8_t b) { *out_++ = b; }
  uint8_t* end() const { return out_; }

 private:
  uint8_t* out_;
};
inline constexpr size_t kMaxRecordedBytes = 1 + 2 * common::kMaxVIntBytes32;

// Runs `push(RecordedBytes&)` and appends what it pushed to `list`.
template <class Push>
[[gnu::always_inline]] inline void append_recorded(stacker::ExpUnrolledLinkedList& list, stacker::MemoryArena& arena,
                                                   Push&& push) {
  list.append_with<kMaxRecordedBytes>(arena, [&](uint8_t* out) {
    RecordedBytes bytes(out);
    push(bytes);
    return bytes.end();
  });
}

}  // namespace recorder_detail

class [[gnu::packed]] DocIdRecorder {
 public:
  static constexpr RecorderKind kKind = RecorderKind::DocId;
  static constexpr bool kRecordsTermFreq = false;

  [[gnu::always_inline]] common::IoResult<void> record(DocId doc, uint32_t position, bool new_term,
                                                       stacker::MemoryArena& arena);
  // record of a document the recorder does not refuse (see is_out_of_order).
  [[gnu::always_inline]] void record_in_order(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena);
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

  [[gnu::always_inline]] common::IoResult<void> record(DocId doc, uint32_t position, bool new_term,
                                                       stacker::MemoryArena& arena);
  // record of a document the recorder does not refuse (see is_out_of_order).
  [[gnu::always_inline]] void record_in_order(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena);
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

  [[gnu::always_inline]] common::IoResult<void> record(DocId doc, uint32_t position, bool new_term,
                                                       stacker::MemoryArena& arena);
  // record of a document the recorder does not refuse (see is_out_of_order).
  [[gnu::always_inline]] void record_in_order(DocId doc, uint32_t position, bool new_term, stacker::MemoryArena& arena);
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

inline common::IoResult<void> DocIdRecorder::record(DocId doc, uint32_t position, bool new_term,
                                                    stacker::MemoryArena& arena) {
  if (recorder_detail::is_out_of_order(doc, current_doc_, new_term)) [[unlikely]] {
    return recorder_detail::out_of_order_result(doc, current_doc_);
  }
  record_in_order(doc, position, new_term, arena);
  return {};
}

inline void DocIdRecorder::record_in_order(DocId doc, uint32_t, bool new_term, stacker::MemoryArena& arena) {
  if (!new_term && doc == current_doc_) return;
  const uint32_t gap = doc - current_doc_;
  recorder_detail::append_recorded(list_, arena, [gap](recorder_detail::RecordedBytes& out) { out.push_vint(gap); });
  current_doc_ = doc;
}

inline common::IoResult<void> TermFrequencyRecorder::record(DocId doc, uint32_t position, bool new_term,
                                                            stacker::MemoryArena& arena) {
  if (recorder_detail::is_out_of_order(doc, current_doc_, new_term)) [[unlikely]] {
    return recorder_detail::out_of_order_result(doc, current_doc_);
  }
  record_in_order(doc, position, new_term, arena);
  return {};
}

inline void TermFrequencyRecorder::record_in_order(DocId doc, uint32_t, bool new_term, stacker::MemoryArena& arena) {
  if (new_term) {
    recorder_detail::append_recorded(list_, arena, [doc](recorder_detail::RecordedBytes& out) { out.push_vint(doc); });
    term_doc_freq_ = 1;
  } else if (doc == current_doc_) {
    ++current_tf_;
    return;
  } else {
    const uint32_t tf = current_tf_;
    const uint32_t gap = doc - current_doc_;
    recorder_detail::append_recorded(list_, arena, [tf, gap](recorder_detail::RecordedBytes& out) {
      out.push_vint(tf);
      out.push_vint(gap);
    });
    ++term_doc_freq_;
  }
  current_tf_ = 1;
  current_doc_ = doc;
}

inline common::IoResult<void> TfAndPositionRecorder::record(DocId doc, uint32_t position, bool new_term,
                                                            stacker::MemoryArena& arena) {
  if (recorder_detail::is_out_of_order(doc, current_doc_, new_term)) [[unlikely]] {
    return recorder_detail::out_of_order_result(doc, current_doc_);
  }
  record_in_order(doc, position, new_term, arena);
  return {};
}

inline void TfAndPositionRecorder::record_in_order(DocId doc, uint32_t position, bool new_term,
                                                   stacker::MemoryArena& arena) {
  const uint32_t stored = position + 1;
  if (!new_term && doc == current_doc_) [[likely]] {
    // Another occurrence in the same document: one VInt.
    list_.append_with<common::kMaxVIntBytes32>(arena, [stored](uint8_t* out) { return common::encode_vint(out, stored); });
    return;
  }
  const uint32_t gap = new_term ? doc : doc - current_doc_;
  recorder_detail::append_recorded(list_, arena, [new_term, gap, stored](recorder_detail::RecordedBytes& out) {
    if (!new_term) out.push_byte(0x80);
    out.push_vint(gap);
    out.push_vint(stored);
  });
  term_doc_freq_ = new_term ? 1 : term_doc_freq_ + 1;
  current_doc_ = doc;
}

template <class R>
concept Recorder = std::is_trivially_copyable_v<R> &&
                   requires(R r, const R cr, DocId doc, uint32_t position, stacker::MemoryArena& arena,
                            FieldSerializer& serializer, PostingsBuffers& buffers) {
                     { R::kKind } -> std::convertible_to<RecorderKind>;
                     { R::kRecordsTermFreq } -> std::convertible_to<bool>;
                     { r.record(doc, position, true, arena) } -> std::same_as<common::IoResult<void>>;
                     { r.record_in_order(doc, position, true, arena) } -> std::same_as<void>;
                     { cr.current_doc() } -> std::same_as<DocId>;
                     { cr.term_doc_freq() } -> std::same_as<std::optional<uint32_t>>;
                     { cr.serialize(arena, serializer, buffers) } -> std::same_as<common::IoResult<void>>;
                   };

// The recorder kind a field's record option asks for.
RecorderKind recorder_kind_for(IndexRecordOption option);

}  // namespace teralith
