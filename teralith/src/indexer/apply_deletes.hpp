#pragma once

// Applying delete operations to segments. Segment files never change: a freshly written
// segment gets its deletes as an in-memory alive bit set (apply_deletes); any known
// segment gets them, when a commit or a merge needs them up to an opstamp, as a new
// delete file "<id>.<opstamp>.del" and a new DeleteMeta (advance_deletes).
//
// A delete removes only documents added with a lower opstamp; a new segment knows the
// opstamp of each document, older segments count every document as older.
//
// Thread safety: each call works on its own cursor and entry; the delete targets and
// segment files are shared read-only.

#include <optional>
#include <span>

#include "indexer/delete_queue.hpp"
#include "indexer/segment_entry.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith_common/bitset.hpp"

namespace teralith {

// Applies the operations under `cursor` that are not newer than every document of the
// segment, leaving the cursor on the first newer one. The alive set when some document
// was deleted, none otherwise (and without opening the segment when nothing is pending).
// REQUIRES: doc_opstamps holds one opstamp per document, and is not empty.
Result<std::optional<common::BitSet>> apply_deletes(const Segment& segment, DeleteCursor& cursor,
                                                    std::span<const Opstamp> doc_opstamps);

// Brings the entry's deletes up to `target`: applies every operation stamped below it, and when
// more documents are deleted than the meta records, writes a delete file named with
// `target` and gives the entry a meta recording it. On error the entry keeps its meta
// (its cursor may have moved on): callers work on copies and drop them.
Result<void> advance_deletes(const Segment& segment, SegmentEntry& entry, Opstamp target);

// The ErrorInThread error of a dead index writer: "<context>. A worker thread encountered
// an error (io::Error most likely) or panicked."
TeralithError error_in_index_worker_thread(std::string_view context);

}  // namespace teralith
