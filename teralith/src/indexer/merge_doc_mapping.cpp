/*
 * Numbers the alive documents of the source segments in one pass, recording the result in both
 * directions, then expresses that same numbering as a row order for merging columns.
 */
#include "indexer/merge_doc_mapping.hpp"

namespace teralith {

MergeDocMapping MergeDocMapping::build(std::span<const SegmentReader> readers, uint32_t max_doc) {
  MergeDocMapping m;
  m.new_to_old_.reserve(max_doc);
  m.old_to_new_.resize(readers.size());
  for (uint32_t ordinal = 0; ordinal < readers.size(); ++ordinal) {
    const SegmentReader& reader = readers[ordinal];
    const std::optional<common::AliveBitSet>& alive = reader.alive_bitset();
    m.first_new_ids_.push_back(static_cast<uint32_t>(m.new_to_old_.size()));
    std::vector<uint32_t>& table = m.old_to_new_[ordinal];
    // Deleted documents keep this filler: if reader 0 has ids 0 to 2 with 1 deleted and reader 1
    // has two alive, the tables become {0, kNoNewId, 1} and {2, 3}.
    table.assign(reader.max_doc(), kNoNewId);
    for (DocId d = 0; d < reader.max_doc(); ++d) {
      if (alive && !alive->is_alive(d)) continue;
      table[d] = static_cast<uint32_t>(m.new_to_old_.size());
      m.new_to_old_.push_back(DocAddress{ordinal, d});
    }
    // Pushed even when empty, so that positions here keep matching reader ordinals.
    m.alive_sets_.push_back(alive);
    if (reader.max_doc() != reader.num_docs()) m.has_deletes_ = true;
  }
  return m;
}

columnar::MergeRowOrder MergeDocMapping::row_order(std::span<const SegmentReader> readers) const {
  // With nothing deleted, new ids are plain concatenation, so row counts suffice; `readers` must
  // be those given to build, in the same order.
  if (!has_deletes_) {
    std::vector<uint32_t> num_rows;
    num_rows.reserve(readers.size());
    for (const SegmentReader& reader : readers) num_rows.push_back(reader.max_doc());
    return columnar::StackMergeOrder::stack(num_rows);
  }
  columnar::ShuffleMergeOrder order;
  order.new_row_id_to_old_row_id.reserve(new_to_old_.size());
  for (const DocAddress& a : new_to_old_) order.new_row_id_to_old_row_id.push_back({a.segment_ord, a.doc_id});
  order.alive_bitsets = alive_sets_;
  return order;
}

}  // namespace teralith
