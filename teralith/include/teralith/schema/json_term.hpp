// Typed JSON terms from query words, and the indexer's per-document token positions of
// JSON paths.
//
// Thread safety: functions are pure; an IndexingPositionsPerPath is used by one thread.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "teralith/schema/term.hpp"

namespace teralith {

// Appends to a JSON term whose value is still empty the typed value that `word` reads as,
// trying in order: an RFC 3339 date-time with offset ("d", cut to whole seconds when
// `truncate_date_for_search`), an integer ("i", or "u" above the signed range), a float
// ("i"/"u" when it is whole and in range, else "f"), "true"/"false" ("o"). None when the
// word is none of these.
// REQUIRES: `json_term` is "j", a path, 0x00 and nothing more; stops the program
// otherwise.
std::optional<Term> convert_to_fast_value_and_append_to_json_term(const Term& json_term, std::string_view word,
                                                                   bool truncate_date_for_search);

// Where a path's token positions continue within one document.
struct IndexingPosition {
  uint32_t num_tokens = 0;
  uint32_t end_position = 0;
  friend bool operator==(const IndexingPosition&, const IndexingPosition&) = default;
};

// For one document, the position state of each JSON path id, so that two text values of
// one path continue their positions instead of both starting at 0.
class IndexingPositionsPerPath {
 public:
  // The state of `path_id`, created at zero when new in this document.
  IndexingPosition& get_position_from_id(uint32_t path_id) { return positions_[path_id]; }
  // Forgets every entry (the table keeps its memory for the next document).
  void clear() { positions_.clear(); }

 private:
  std::unordered_map<uint32_t, IndexingPosition> positions_;
};

}  // namespace teralith
