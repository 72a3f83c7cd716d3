/*
 * Binds a fixed set of segment readers to their document stores and sums term statistics over
 * them. The contents sit in one shared, const Inner, so copies of a Searcher see the same
 * segments. Store readers are built in the order of the segment readers, which lets one segment
 * ordinal index both lists.
 */
#include "teralith/reader/searcher.hpp"

#include "heldbytes/panic.hpp"
#include "index/inverted_index_reader.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

SearcherGeneration SearcherGeneration::from_segment_readers(const std::vector<SegmentReader>& readers,
                                                            uint64_t generation_id) {
  SearcherGeneration generation;
  generation.generation_id = generation_id;
  // The delete opstamp is recorded beside the segment id, so the same segments with newer deletes
  // make a different set.
  for (const SegmentReader& r : readers) generation.segments.emplace(r.segment_id(), r.delete_opstamp());
  return generation;
}

common::IoResult<Searcher> Searcher::create(Index index, std::vector<SegmentReader> segment_readers,
                                            TrackedObject<SearcherGeneration> generation,
                                            size_t doc_store_cache_num_blocks) {
  // The id 0 is a placeholder, since only the segment sets are compared. A mismatch is a
  // programming error and panics instead of returning an error.
  if (SearcherGeneration::from_segment_readers(segment_readers, 0).segments != generation->segments) {
    heldbytes::panic("Set of segments referenced by this Searcher and its SearcherGeneration must match");
  }
  std::vector<StoreReader> store_readers;
  store_readers.reserve(segment_readers.size());
  for (const SegmentReader& r : segment_readers) {
    StoreReader store = FW_TRY(r.get_store_reader(doc_store_cache_num_blocks));
    store_readers.push_back(std::move(store));
  }
  return Searcher(std::make_shared<const Inner>(
      Inner{std::move(index), std::move(segment_readers), std::move(store_readers), std::move(generation)}));
}

Result<CompactDoc> Searcher::doc(DocAddress address) const {
  // The address must come from this searcher: `at` throws for a segment ordinal out of range
  // rather than returning an error.
  return inner_->store_readers.at(address.segment_ord).get(address.doc_id);
}

Result<uint64_t> Searcher::doc_freq(const Term& term) const {
  // Summed in 64 bits: two segments of 3 billion each already exceed what uint32_t holds.
  uint64_t total = 0;
  for (const SegmentReader& r : inner_->segment_readers) {
    const auto inverted = FW_TRY(r.inverted_index(term.field()));
    const uint32_t doc_freq = FW_TRY(inverted->doc_freq(term));
    total += doc_freq;
  }
  return total;
}

Result<uint64_t> Searcher::total_num_tokens(Field field) const {
  uint64_t total = 0;
  for (const SegmentReader& r : inner_->segment_readers) {
    const auto inverted = FW_TRY(r.inverted_index(field));
    total += inverted->total_num_tokens();
  }
  return total;
}

Result<uint64_t> Searcher::total_num_docs() const {
  uint64_t total = 0;
  // Adds up max_doc, the size of each segment's document id range, and not the number of documents
  // still alive.
  for (const SegmentReader& r : inner_->segment_readers) total += r.max_doc();
  return total;
}

}  // namespace teralith
