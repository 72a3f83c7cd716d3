#pragma once

// The terms of a segment being written, listed from the term index and put in the order
// the postings serializer takes them: by field, then (JSON fields) by path, then by value
// bytes; and split into one run per field.
//
// Thread safety: none; used by the segment writer that owns the term index.

#include <cstdint>
#include <span>
#include <vector>

#include "postings/indexing_context.hpp"
#include "postings/postings_writer.hpp"
#include "teralith_stacker/huge_pages.hpp"

namespace teralith {

// The list is as long as the segment has terms, often megabytes: it is allocated in
// 2 MiB pages (see huge_pages.hpp).
using TermEntries = std::vector<TermEntry, stacker::HugePageAllocator<TermEntry>>;

// Every entry of the term index: the field from the key's first 4 bytes; for a field
// flagged in `json_fields`, the ordered id of the path in key bytes 4-7 (through
// `unordered_to_ordered`) and the value bytes from byte 8 (type code first); otherwise
// path 0 and the value bytes from byte 4. Keys whose field or path id is out of range are
// an error (kind invalid data): the term index holds only keys the indexer built.
common::IoResult<TermEntries> collect_term_offsets(const IndexingContext& ctx, const std::vector<bool>& json_fields,
                                                   std::span<const uint32_t> unordered_to_ordered);

// Sorts by (field, path id, value bytes); keys are distinct, so the order is total.
void sort_term_entries(TermEntries& entries);

// The maximal runs of one field, in order. REQUIRES: `entries` sorted.
std::vector<std::span<const TermEntry>> split_by_field(std::span<const TermEntry> entries);

}  // namespace teralith
