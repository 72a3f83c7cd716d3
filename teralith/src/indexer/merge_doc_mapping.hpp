#pragma once

// MergeDocMapping: which source document becomes which document of a merged segment.
// New ids stack the sources: the alive documents of reader 0 in increasing id order, then
// those of reader 1, and so on; every step of a merge uses this one order.
//
// Thread safety: built and read by the one merge thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "teralith/index/segment_reader.hpp"
#include "teralith/reader/searcher.hpp"
#include "teralith_common/alive_bitset.hpp"
#include "teralith_columnar/column_index/merge.hpp"

namespace teralith {

class MergeDocMapping {
 public:
  // A deleted (or out of range) source document in an old-to-new table.
  static constexpr uint32_t kNoNewId = UINT32_MAX;

  static MergeDocMapping build(std::span<const SegmentReader> readers, uint32_t max_doc);

  // Entry i is the source of merged document i.
  const std::vector<DocAddress>& new_to_old() const { return new_to_old_; }
  const std::vector<std::optional<common::AliveBitSet>>& alive_sets() const { return alive_sets_; }
  bool has_deletes() const { return has_deletes_; }
  // The new id of document `doc` of reader `ordinal`, kNoNewId when it is deleted or
  // outside the segment (only damaged postings name such a document).
  uint32_t new_id(uint32_t ordinal, DocId doc) const {
    const std::vector<uint32_t>& table = old_to_new_[ordinal];
    return doc < table.size() ? table[doc] : kNoNewId;
  }
  // The new id of document 0 of reader `ordinal`; without deletes in that reader, its
  // document d becomes first_new_id + d.
  uint32_t first_new_id(uint32_t ordinal) const { return first_new_ids_[ordinal]; }
  // How the fast-field rows of the merged segment come from the sources.
  columnar::MergeRowOrder row_order(std::span<const SegmentReader> readers) const;

 private:
  std::vector<DocAddress> new_to_old_;
  std::vector<std::optional<common::AliveBitSet>> alive_sets_;
  std::vector<std::vector<uint32_t>> old_to_new_;
  std::vector<uint32_t> first_new_ids_;
  bool has_deletes_ = false;
};

}  // namespace teralith
