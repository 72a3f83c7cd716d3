// Searcher: a consistent, read-only view of the segments of one commit: their segment
// readers, one document-store reader each, the schema and a copy of the index handle. A
// shared handle: copies are cheap and all see the same segments, which stay readable (their
// files mapped) until the last copy is dropped, whatever later commits or merges do.
//
// SearcherGeneration: the identity of a searcher's segment set (segment ids with their
// delete opstamps) and a generation number, registered in an inventory while the searcher
// lives, so that warmers can learn which generations are still in use.
//
// Thread safety: shared freely between threads; only the segment readers' caches and the
// store readers' block caches change, under their own locks.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "teralith/core/inventory.hpp"
#include "teralith/error.hpp"
#include "teralith/query/bm25_statistics_provider.hpp"
#include "teralith/index/index.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith/schema/term.hpp"
#include "teralith/store/store_reader.hpp"

namespace teralith {

struct DocAddress {
  uint32_t segment_ord = 0;
  DocId doc_id = 0;
  friend auto operator<=>(const DocAddress&, const DocAddress&) = default;
};

struct SearcherGeneration {
  std::map<SegmentId, std::optional<Opstamp>> segments;
  uint64_t generation_id = 0;

  static SearcherGeneration from_segment_readers(const std::vector<SegmentReader>& readers, uint64_t generation_id);
};

using SearcherGenerationInventory = Inventory<SearcherGeneration>;

class Searcher final : public Bm25StatisticsProvider {
 public:
  // Opens a store reader per segment with `doc_store_cache_num_blocks` cached blocks; the
  // first failure is returned. REQUIRES: `generation` describes exactly `segment_readers`
  // (stops the program with "Set of segments referenced by this Searcher and its
  // SearcherGeneration must match" otherwise).
  static common::IoResult<Searcher> create(Index index, std::vector<SegmentReader> segment_readers,
                                           TrackedObject<SearcherGeneration> generation,
                                           size_t doc_store_cache_num_blocks);

  const Schema& schema() const { return inner_->index.schema(); }
  const Index& index() const { return inner_->index; }
  const std::vector<SegmentReader>& segment_readers() const { return inner_->segment_readers; }
  const SegmentReader& segment_reader(uint32_t segment_ord) const { return inner_->segment_readers.at(segment_ord); }
  const std::vector<StoreReader>& store_readers() const { return inner_->store_readers; }
  const SearcherGeneration& generation() const { return *inner_->generation; }

  // The stored document at `address`. REQUIRES: a segment_ord inside the searcher.
  Result<CompactDoc> doc(DocAddress address) const;

  // Over all segments, deleted documents included.
  Result<uint64_t> doc_freq(const Term& term) const override;
  Result<uint64_t> total_num_tokens(Field field) const override;
  Result<uint64_t> total_num_docs() const override;

  // Whether both handles are copies of one searcher.
  bool same_searcher(const Searcher& other) const { return inner_ == other.inner_; }

 private:
  struct Inner {
    Index index;
    std::vector<SegmentReader> segment_readers;
    std::vector<StoreReader> store_readers;
    TrackedObject<SearcherGeneration> generation;
  };
  explicit Searcher(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const Inner> inner_;
};

}  // namespace teralith
