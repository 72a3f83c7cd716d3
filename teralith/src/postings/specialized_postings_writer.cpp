#include "postings/specialized_postings_writer.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace teralith {

template <Recorder R>
inline bool SpecializedPostingsWriter<R>::record_hashed(DocId doc, uint32_t position, std::span<const uint8_t> term,
                                                        uint32_t hash, IndexingContext& ctx, R*& recorder) {
  const auto slot = ctx.term_index.find_or_insert_hashed(term, hash, R{});
  recorder = &ctx.term_index.arena().record_at<R>(slot.value_addr);
  if (recorder_detail::is_out_of_order(doc, recorder->current_doc(), slot.inserted)) [[unlikely]] return false;
  recorder->record_in_order(doc, position, slot.inserted, ctx.arena);
  ++total_num_tokens_;
  return true;
}

template <Recorder R>
common::IoResult<void> SpecializedPostingsWriter<R>::record_term(DocId doc, uint32_t position,
                                                                 std::span<const uint8_t> term, IndexingContext& ctx) {
  // The recorder's bytes go to the postings arena, never to the term index's own arena,
  // where the recorder itself is updated in place.
  R* recorder = nullptr;
  if (record_hashed(doc, position, term, ctx.term_index.hash_and_prefetch(term), ctx, recorder)) return {};
  // The refusal, made by the recorder (a term met before: a new one takes any document).
  return recorder->record(doc, position, false, ctx.arena);
}

namespace {

common::IoError position_out_of_range(uint64_t position) {
  return common::IoError(common::IoErrorKind::InvalidInput,
                         "token position " + std::to_string(position) + " is beyond the last position a segment holds");
}

// Kept out of the token loop: such tokens are rare, and the loop is the indexer's hottest.
[[gnu::cold, gnu::noinline]] void warn_token_dropped(size_t len) {
  common::log_warn("teralith::postings::postings_writer", [&] {
    return "A token exceeding MAX_TOKEN_LEN (" + std::to_string(len) + ">" + std::to_string(MAX_TOKEN_LEN) +
           ") was dropped. Search for MAX_TOKEN_LEN in the documentation for more information.";
  });
}

}  // namespace

template <Recorder R>
common::IoResult<void> SpecializedPostingsWriter<R>::index_text(DocId doc, TokenStream& stream, IndexingTerm& term,
                                                                IndexingContext& ctx, IndexingPosition& position) {
  // Positions are stored plus one in 32 bits, 0 ending a document's list.
  constexpr uint64_t kMaxPosition = UINT32_MAX - 1;
  const size_t head = term.len();
  const uint64_t base = position.end_position;
  uint64_t end = base;
  uint32_t num_tokens = 0;
  common::IoResult<void> result;
  // The recorders of the one-byte terms of this text met so far, by byte. Spaces and
  // punctuation marks, when the analyzer keeps them, are most of a text's tokens: once
  // found, their recorders are updated without hashing and probing for them again. Entries
  // never move in the term index's arena, and the head of the term stays the same for the
  // whole text.
  std::array<R*, 128> one_byte_terms{};
  bool more = stream.advance();
  while (more) {
    const Token& token = stream.token();
    if (token.text.size() > MAX_TOKEN_LEN || head + token.text.size() > kMaxTermKeyLen) [[unlikely]] {
      if (token.text.size() > MAX_TOKEN_LEN) warn_token_dropped(token.text.size());
      more = stream.advance();
      continue;
    }
    const uint64_t start = base + token.position;
    if (token.position > kMaxPosition || start > kMaxPosition) {
      result = std::unexpected(position_out_of_range(start));
      break;
    }
    end = std::max(end, start + std::min<uint64_t>(token.position_length, kMaxPosition));
    R** known = nullptr;
    if (token.text.size() == 1 && static_cast<uint8_t>(token.text[0]) < one_byte_terms.size()) {
      known = &one_byte_terms[static_cast<uint8_t>(token.text[0])];
      // Not while the table is due to grow: the lookup grows it, at the point it always does.
      if (*known != nullptr && !ctx.term_index.grows_at_next_lookup()) {
        R* recorder = *known;
        if (recorder_detail::is_out_of_order(doc, recorder->current_doc(), false)) [[unlikely]] {
          result = recorder->record(doc, static_cast<uint32_t>(start), false, ctx.arena);
          break;
        }
        more = stream.advance();
        recorder->record_in_order(doc, static_cast<uint32_t>(start), false, ctx.arena);
        ++total_num_tokens_;
        ++num_tokens;
        continue;
      }
    }
    term.set_tail(head, token.text);
    // The term's slot is fetched while the next token is cut: in a table of megabytes
    // that wait is most of a lookup. The token is not read after this advance.
    const uint32_t hash = ctx.term_index.hash_and_prefetch(term.bytes());
    more = stream.advance();
    R* recorder = nullptr;
    if (!record_hashed(doc, static_cast<uint32_t>(start), term.bytes(), hash, ctx, recorder)) [[unlikely]] {
      result = recorder->record(doc, static_cast<uint32_t>(start), false, ctx.arena);
      break;
    }
    if (known != nullptr) *known = recorder;
    ++num_tokens;
  }
  term.truncate(head);
  if (result && end + 1 > kMaxPosition) result = std::unexpected(position_out_of_range(end + 1));
  position.end_position = static_cast<uint32_t>(std::min(end + 1, kMaxPosition));
  position.num_tokens += num_tokens;
  return result;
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
  // Terms come in key order, while their recorders and lists lie in the arenas in the
  // order the terms were first met: each term's recorder is fetched into the cache two
  // terms ahead, and the first block of its list one term ahead.
  const stacker::MemoryArena& records = ctx.term_index.arena();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + 2 < entries.size()) records.prefetch(entries[i + 2].recorder_addr);
    if (i + 1 < entries.size()) ctx.arena.prefetch(records.read<R>(entries[i + 1].recorder_addr).list().head());
    FW_TRY(serialize_term(entries[i].term, entries[i].recorder_addr, ctx.buffers, ctx, serializer));
  }
  return {};
}

template class SpecializedPostingsWriter<DocIdRecorder>;
template class SpecializedPostingsWriter<TermFrequencyRecorder>;
template class SpecializedPostingsWriter<TfAndPositionRecorder>;

}  // namespace teralith
