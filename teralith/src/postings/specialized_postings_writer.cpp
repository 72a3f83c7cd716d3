#include "postings/specialized_postings_writer.hpp"
#include "teralith_common/try.hpp"

#include <optional>

namespace teralith {

template <Recorder R>
void SpecializedPostingsWriter<R>::record_term(DocId doc, uint32_t position, std::span<const uint8_t> term,
                                               IndexingContext& ctx) {
  ++total_num_tokens_;
  // The recorder's bytes go to the postings arena, never to the term index's own arena,
  // which the lookup is using.
  ctx.term_index.arena_map_lookup<R>(term, [&](std::optional<R> existing) {
    R recorder = existing.value_or(R{});
    recorder.record(doc, position, !existing.has_value(), ctx.arena);
    return recorder;
  });
}

template <Recorder R>
common::IoResult<void> SpecializedPostingsWriter<R>::serialize_term(std::span<const uint8_t> key,
                                                                    stacker::Addr recorder_addr,
                                                                    PostingsBuffers& buffers,
                                                                    const IndexingContext& ctx,
                                                                    FieldSerializer& serializer) {
  const R recorder = ctx.term_index.arena().read<R>(recorder_addr);
  FW_TRY(serializer.new_term(key, recorder.term_doc_freq().value_or(0), R::kRecordsTermFreq));
  FW_TRY(recorder.serialize(ctx.arena, serializer, buffers));
  return serializer.close_term();
}

template <Recorder R>
common::IoResult<void> SpecializedPostingsWriter<R>::serialize(std::span<const TermEntry> entries,
                                                               std::span<const std::string>, IndexingContext& ctx,
                                                               FieldSerializer& serializer) {
  for (const TermEntry& entry : entries) {
    FW_TRY(serialize_term(entry.term, entry.recorder_addr, ctx.buffers, ctx, serializer));
  }
  return {};
}

template class SpecializedPostingsWriter<DocIdRecorder>;
template class SpecializedPostingsWriter<TermFrequencyRecorder>;
template class SpecializedPostingsWriter<TfAndPositionRecorder>;

}  // namespace teralith
