#pragma once

// Gathering the documents of dictionary terms into a bit set, as the automaton and
// term-range weights do: postings are read block by block with document numbers only.
//
// Thread safety: one thread per bit set.

#include <cstdint>
#include <optional>

#include "index/inverted_index_reader.hpp"
#include "teralith/error.hpp"
#include "teralith/query/scorer.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/bitset.hpp"

namespace teralith::query {

// Sets the bit of every document of the term (deleted ones included). Damaged postings
// are DataCorruption.
Result<void> add_term_docs(const InvertedIndexReader& reader, const TermInfo& info, common::BitSet& docs);

// A scorer giving `boost` to every document of the stream's terms in a segment of `max_doc`
// documents, the terms read up to `limit` of them (all when none).
Result<BoxedScorer> term_stream_scorer(const InvertedIndexReader& reader, TermStreamer& stream, DocId max_doc,
                                       std::optional<uint64_t> limit, Score boost);

}  // namespace teralith::query
