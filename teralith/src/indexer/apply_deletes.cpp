#include "indexer/apply_deletes.hpp"

#include <algorithm>

#include "teralith/index/segment_reader.hpp"
#include "teralith_common/alive_bitset.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace {

// Clears the bits of the matched documents, except those added after the delete when
// the documents' opstamps are known.
struct DeletedDocsMarker {
  common::BitSet& alive;
  std::span<const Opstamp> doc_opstamps;  // empty: every document is older
  Opstamp delete_opstamp;
  bool changed = false;
  // A document past the segment's end, which only damaged files can name.
  bool out_of_range = false;

  void mark(std::span<const DocId> docs) {
    for (DocId doc : docs) {
      if (doc >= alive.max_value()) {
        out_of_range = true;
        continue;
      }
      if (!doc_opstamps.empty() && (doc >= doc_opstamps.size() || doc_opstamps[doc] >= delete_opstamp)) continue;
      alive.remove(doc);
      changed = true;
    }
  }
};

// Runs the operations of the cursor on the reader until one reaches `end` (excluded).
Result<bool> run_operations(const SegmentReader& reader, DeleteCursor& cursor, Opstamp end,
                            std::span<const Opstamp> doc_opstamps, common::BitSet& alive) {
  bool changed = false;
  while (const DeleteOperation* op = cursor.current()) {
    if (op->opstamp >= end) break;
    DeletedDocsMarker marker{alive, doc_opstamps, op->opstamp};
    FW_TRY(op->target->for_each_no_score(reader, [&](std::span<const DocId> docs) { marker.mark(docs); }));
    if (marker.out_of_range) {
      return std::unexpected(TeralithError::data_corruption_comment(
          "a delete of segment " + reader.segment_id().uuid_string() + " matched a document past max_doc"));
    }
    changed = changed || marker.changed;
    cursor.move_next();
  }
  return changed;
}

Result<void> write_delete_file(const Segment& segment, const common::BitSet& alive) {
  WritePtr file = FW_TRY(segment.open_write(SegmentComponent::Delete));
  FW_TRY(common::write_alive_bitset(alive, *file));
  FW_TRY(common::terminate(std::move(file)));
  return {};
}

}  // namespace

Result<std::optional<common::BitSet>> apply_deletes(const Segment& segment, DeleteCursor& cursor,
                                                    std::span<const Opstamp> doc_opstamps) {
  if (!cursor.current()) return std::nullopt;
  if (doc_opstamps.empty()) return std::unexpected(TeralithError::internal_error("Empty DocOpstamp is forbidden"));
  // Opstamps are unique within a writer, so no delete shares the newest document's.
  const Opstamp newest_doc = *std::max_element(doc_opstamps.begin(), doc_opstamps.end());
  const SegmentReader reader = FW_TRY(SegmentReader::open_with_custom_alive_set(segment, std::nullopt));
  common::BitSet alive = common::BitSet::with_max_value_and_full(segment.meta().max_doc());
  const bool changed = FW_TRY(run_operations(reader, cursor, newest_doc + 1, doc_opstamps, alive));
  if (!changed) return std::nullopt;
  return std::optional<common::BitSet>(std::move(alive));
}

Result<void> advance_deletes(const Segment& segment, SegmentEntry& entry, Opstamp target) {
  if (entry.meta.delete_opstamp() == target) return {};
  if (!entry.alive_bitset && !entry.delete_cursor.current()) return {};
  const SegmentReader reader = FW_TRY(SegmentReader::open_with_custom_alive_set(segment, std::nullopt));
  common::BitSet alive =
      entry.alive_bitset ? *entry.alive_bitset : common::BitSet::with_max_value_and_full(reader.max_doc());
  const uint32_t before = entry.meta.num_deleted_docs();
  // Only the deletes stamped below the target: the target is a commit's opstamp (or a
  // merge's), and a writer opened on that commit, or reverted to it, hands its first
  // operation that same opstamp. A delete file at the target must not hold that operation,
  // or an entry "already up to date" at the target (step above) would miss it.
  FW_TRY(run_operations(reader, entry.delete_cursor, target, {}, alive));
  if (reader.alive_bitset()) alive.intersect_update(reader.alive_bitset()->bitset());
  const uint32_t deleted = reader.max_doc() - static_cast<uint32_t>(alive.len());
  if (deleted <= before) return {};
  const SegmentMeta with_deletes = entry.meta.with_delete_meta(deleted, target);
  FW_TRY(write_delete_file(Segment(segment.index(), with_deletes), alive));
  entry.meta = with_deletes;
  return {};
}

TeralithError error_in_index_worker_thread(std::string_view context) {
  return TeralithError::error_in_thread(std::string(context) +
                                        ". A worker thread encountered an error (io::Error most likely) or panicked.");
}

}  // namespace teralith
