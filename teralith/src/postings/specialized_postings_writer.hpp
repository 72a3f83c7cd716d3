#pragma once

// SpecializedPostingsWriter: the postings writer of an ordinary field, one per recorder
// kind. Its only state is the count of occurrences recorded; the terms themselves live in
// the IndexingContext.
//
// Thread safety: none; a writer belongs to the one indexing worker building its segment.

#include <cstdint>
#include <span>
#include <string>

#include "postings/postings_writer.hpp"
#include "postings/recorder.hpp"

namespace teralith {

template <Recorder R>
class SpecializedPostingsWriter final : public PostingsWriter {
 public:
  common::IoResult<void> record_term(DocId doc, uint32_t position, std::span<const uint8_t> term, IndexingContext& ctx) override;
  common::IoResult<void> index_text(DocId doc, TokenStream& stream, IndexingTerm& term, IndexingContext& ctx,
                                    IndexingPosition& position) override;
  // Each entry's term bytes are its dictionary key; `json_paths` is not read.
  common::IoResult<void> serialize(std::span<const TermEntry> entries, std::span<const std::string> json_paths,
                                   IndexingContext& ctx, FieldSerializer& serializer) override;
  uint64_t total_num_tokens() const override { return total_num_tokens_; }

  // One term: new_term with `key` (and the recorder's document count, 0 for a
  // DocIdRecorder, and whether the kind records frequencies), the recorder's documents,
  // close_term. Reads the recorder of kind R at `recorder_addr` in the term index's arena.
  static common::IoResult<void> serialize_term(std::span<const uint8_t> key, stacker::Addr recorder_addr,
                                               PostingsBuffers& buffers, const IndexingContext& ctx,
                                               FieldSerializer& serializer);

 private:
  // record_term of a term whose hash_and_prefetch in the term index was `hash`; sets
  // `recorder` to the term's recorder, which stays in place as long as the term index. It
  // runs once per token indexed: inline into the loop of index_text, with the term index's
  // probe and the recorder's update it calls. False, with nothing recorded, for a document
  // the recorder refuses (its record gives the error): no result object per token.
  [[gnu::always_inline]] bool record_hashed(DocId doc, uint32_t position, std::span<const uint8_t> term,
                                            uint32_t hash, IndexingContext& ctx, R*& recorder);

  uint64_t total_num_tokens_ = 0;
};

extern template class SpecializedPostingsWriter<DocIdRecorder>;
extern template class SpecializedPostingsWriter<TermFrequencyRecorder>;
extern template class SpecializedPostingsWriter<TfAndPositionRecorder>;

}  // namespace teralith
