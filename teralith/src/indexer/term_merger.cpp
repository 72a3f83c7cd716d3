/*
 * Merges the sorted term streams of several dictionaries through an FST union. create opens one
 * stream per dictionary, and each advance copies the next key and the list of dictionaries holding
 * it into buffers that key() and current() expose until the next advance.
 */
#include "indexer/term_merger.hpp"

#include <algorithm>

namespace teralith {

Result<TermMerger> TermMerger::create(std::vector<TermDictionary> dictionaries) {
  fst::UnionBuilder builder;
  for (const TermDictionary& dictionary : dictionaries) {
    auto stream = fst::FstStream::open(dictionary.fst());
    if (!stream) return std::unexpected(fst_error_to_teralith(stream.error()));
    builder.push(std::move(*stream));
  }
  auto stream = std::move(builder).build();
  if (!stream) return std::unexpected(fst_error_to_teralith(stream.error()));
  return TermMerger(std::move(dictionaries), std::move(*stream));
}

Result<bool> TermMerger::advance() {
  auto item = stream_.next();
  if (!item) return std::unexpected(fst_error_to_teralith(item.error()));
  if (!*item) return false;
  key_.assign((*item)->key.begin(), (*item)->key.end());
  current_.clear();
  for (const fst::IndexedValue& v : (*item)->values) {
    // v.index counts the streams in the order create pushed them, so it equals the segment
    // ordinal.
    current_.push_back(TermOrdinal{static_cast<uint32_t>(v.index), v.value});
  }
  // Usually already in order; sorting anyway cost a buffer per term.
  if (!std::ranges::is_sorted(current_, {}, &TermOrdinal::segment_ord)) {
    std::ranges::stable_sort(current_, {}, &TermOrdinal::segment_ord);
  }
  return true;
}

}  // namespace teralith
