#pragma once

// JsonPostingsWriter: the postings writer of a JSON-object field, one per recorder kind
// (the kind the field's text indexing option asks for).
//
// Text values are recorded with the field's own recorder kind, through the text writer;
// every other value (numbers, dates, booleans, ...) keeps documents only, through the
// non-text writer, which is what record_term reaches.
//
// Dictionary key of a term: the path text with every 0x00 byte replaced by 0x30 ('0'),
// one 0x00 byte, then the term bytes, which begin with the value's type code:
//   path "a", text "x"  ->  61 00 73 78
//
// Thread safety: none; a writer belongs to the one indexing worker building its segment.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "postings/postings_writer.hpp"
#include "postings/recorder.hpp"
#include "postings/specialized_postings_writer.hpp"

namespace teralith {

// Builds the dictionary keys of a JSON-object field's terms, rebuilding the path part
// only when the path changes from one term to the next.
class JsonTermKeys {
 public:
  JsonTermKeys() { key_.reserve(48); }
  // REQUIRES: `path` is the text of `path_id`, and path_id < 2^32 − 1.
  std::span<const uint8_t> key(uint32_t path_id, std::string_view path, std::span<const uint8_t> term_bytes);

 private:
  std::vector<uint8_t> key_;
  size_t path_len_ = 0;
  uint32_t path_id_ = ~uint32_t{0};
};

// How a JSON term is replayed: text (type code 0x73) with the field's own recorder kind,
// the other known value types as documents only. An unknown code is an error ("Invalid
// type code in JSON term"), which data indexed by this engine never gives.
common::IoResult<RecorderKind> json_term_recorder_kind(std::span<const uint8_t> term_bytes,
                                                       RecorderKind text_kind);

template <Recorder R>
class JsonPostingsWriter final : public PostingsWriter {
 public:
  // A non-text value: recorded by the non-text writer, documents only.
  common::IoResult<void> record_term(DocId doc, uint32_t position, std::span<const uint8_t> term,
                                     IndexingContext& ctx) override {
    return non_text_writer_.record_term(doc, position, term, ctx);
  }
  // Text: recorded by the text writer, with the field's recorder kind.
  common::IoResult<void> index_text(DocId doc, TokenStream& stream, IndexingTerm& term, IndexingContext& ctx,
                                    IndexingPosition& position) override {
    return text_writer_.index_text(doc, stream, term, ctx, position);
  }
  // Each entry's key is its path text (by path id) joined with its term bytes; an entry
  // whose path id has no text is an error.
  common::IoResult<void> serialize(std::span<const TermEntry> entries, std::span<const std::string> json_paths,
                                   IndexingContext& ctx, FieldSerializer& serializer) override;
  uint64_t total_num_tokens() const override {
    return text_writer_.total_num_tokens() + non_text_writer_.total_num_tokens();
  }

  // Where the field's text tokens are recorded.
  SpecializedPostingsWriter<R>& text_writer() { return text_writer_; }

 private:
  SpecializedPostingsWriter<R> text_writer_;
  SpecializedPostingsWriter<DocIdRecorder> non_text_writer_;
};

extern template class JsonPostingsWriter<DocIdRecorder>;
extern template class JsonPostingsWriter<TermFrequencyRecorder>;
extern template class JsonPostingsWriter<TfAndPositionRecorder>;

}  // namespace teralith
