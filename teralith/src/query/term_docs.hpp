#pragma once

// Gathering the documents of dictionary terms into a bit set, as the automaton and
// term-range weights do: postings are read block by block with document numbers only.
//
// Thread safety: one thread per bit set.

#include "index/inverted_index_reader.hpp"
#include "teralith/error.hpp"
#include "teralith_common/bitset.hpp"

namespace teralith::query {

// Sets the bit of every document of the term (deleted ones included). Damaged postings
// are DataCorruption.
Result<void> add_term_docs(const InvertedIndexReader& reader, const TermInfo& info, common::BitSet& docs);

}  // namespace teralith::query
