/*
 * Turns the term index's keys into entries that sort cheaply, then sorts them and cuts them into
 * runs by field. collect_term_offsets must come first, then sort_term_entries, and split_by_field
 * last, since it only compares neighbours. The entries hold views of the key bytes, not copies, so
 * they are usable only while those bytes stay in place.
 */
#include "postings/term_offsets.hpp"

#include <algorithm>
#include <string>

#include "teralith_common/compare_bytes.hpp"

namespace teralith {
namespace {

// The first byte is the most significant. The caller must have checked that four bytes are there
// from `at` on.
uint32_t read_be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
}

// Packs the first eight bytes into an integer whose numeric order is their byte order. Shorter
// terms are padded with zeros on the right: "ab" gives 0x6162000000000000.
uint64_t term_prefix_of(std::span<const uint8_t> term) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < term.size() ? term[i] : 0);
  return prefix;
}

common::IoError bad_key(const std::string& what) {
  return common::IoError(common::IoErrorKind::InvalidData, "term index key with " + what);
}

}  // namespace

common::IoResult<TermEntries> collect_term_offsets(const IndexingContext& ctx, const std::vector<bool>& json_fields,
                                                   std::span<const uint32_t> unordered_to_ordered) {
  TermEntries entries;
  entries.reserve(ctx.term_index.len());
  auto it = ctx.term_index.iter();
  while (auto e = it.next()) {
    const std::span<const uint8_t> key = e->first;
    if (key.size() < IndexingTerm::kFieldHeadLen) return std::unexpected(bad_key("no field"));
    const uint32_t field = read_be32(key, 0);
    // The size of json_fields is the number of known fields, so this check also guards the lookup
    // below.
    if (field >= json_fields.size()) return std::unexpected(bad_key("field " + std::to_string(field)));
    if (!json_fields[field]) {
      const auto term = key.subspan(IndexingTerm::kFieldHeadLen);
      entries.push_back({Field(field), 0, term, e->second, term_prefix_of(term)});
      continue;
    }
    if (key.size() < IndexingTerm::kJsonValueStart) return std::unexpected(bad_key("no JSON path"));
    const uint32_t path = read_be32(key, IndexingTerm::kFieldHeadLen);
    if (path >= unordered_to_ordered.size()) return std::unexpected(bad_key("path " + std::to_string(path)));
    // Starts one byte before the value so that the type code stays in front and takes part in the
    // sort.
    const auto term = key.subspan(IndexingTerm::kJsonValueStart - 1);
    entries.push_back({Field(field), unordered_to_ordered[path], term, e->second, term_prefix_of(term)});
  }
  return entries;
}

void sort_term_entries(TermEntries& entries) {
  std::sort(entries.begin(), entries.end(), [](const TermEntry& a, const TermEntry& b) {
    if (a.field.field_id() != b.field.field_id()) return a.field.field_id() < b.field.field_id();
    if (a.path_id != b.path_id) return a.path_id < b.path_id;
    // Zero padding sorts before any byte, so unequal prefixes order the terms as their
    // bytes do.
    if (a.term_prefix != b.term_prefix) return a.term_prefix < b.term_prefix;
    // Equal prefixes don't mean equal terms: "a" and "a" followed by a zero byte share one, as do
    // long terms that differ after byte eight. Only the full comparison separates them.
    return common::compare_bytes(a.term, b.term) < 0;
  });
}

std::vector<std::span<const TermEntry>> split_by_field(std::span<const TermEntry> entries) {
  std::vector<std::span<const TermEntry>> runs;
  size_t start = 0;
  // Runs one step past the last entry to close the final run. Fields 2, 2, 5 give runs of lengths
  // 2 and 1; an empty list never enters the loop and gives no runs.
  for (size_t i = 1; i <= entries.size(); ++i) {
    if (i == entries.size() || entries[i].field != entries[start].field) {
      if (i > start) runs.push_back(entries.subspan(start, i - start));
      start = i;
    }
  }
  return runs;
}

}  // namespace teralith
