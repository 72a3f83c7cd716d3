/*
 * Finds the documents holding a term of one field that an automaton accepts, by streaming the
 * matching terms from the dictionary and handing the stream to term_stream_scorer. SetDfaWrapper
 * lets an fst map act as such an automaton: its states are node addresses, with kNone for input
 * that has left the map.
 */
#include "teralith/query/automaton_weight.hpp"

#include "query/term_docs.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

Result<BoxedScorer> AutomatonWeight::scorer(const SegmentReader& reader, Score boost) const {
  const auto inverted_index = FW_TRY(reader.inverted_index(field_));
  TermStreamerBuilder builder = inverted_index->terms().search(automaton_);
  if (json_path_bytes_) {
    builder.ge(*json_path_bytes_);
    // Together the two bounds keep the stream to keys that begin with the path. When prefix_end
    // gives no value, only the lower bound applies.
    if (const auto end = prefix_end(*json_path_bytes_)) builder.lt(*end);
  }
  TermStreamer stream = FW_TRY(builder.into_stream());
  return query::term_stream_scorer(*inverted_index, stream, reader.max_doc(), std::nullopt, boost);
}

Result<Explanation> AutomatonWeight::explain(const SegmentReader& reader, DocId doc) const {
  BoxedScorer scorer = FW_TRY(this->scorer(reader, 1.0f));
  if (scorer->seek(doc) != doc) return std::unexpected(TeralithError::invalid_argument("Document does not exist"));
  return Explanation("AutomatonScorer", 1.0f);
}

bool SetDfaWrapper::is_match(State state) const {
  if (state == kNone) return false;
  if (state == fst::EMPTY_ADDRESS) return true;
  const auto node = map_.as_fst().node_at(state);
  return node && node->is_final();
}

fst::Automaton::State SetDfaWrapper::accept(State state, uint8_t byte) const {
  // kNone is a dead end: once a byte has no transition, later bytes can't bring the match back.
  if (state == kNone) return kNone;
  const auto node = map_.as_fst().node_at(state);
  if (!node) return kNone;
  const auto i = node->transition_for(byte);
  return i ? node->transition_at(*i).addr : kNone;
}

}  // namespace teralith
