// What the postings of an indexed text or JSON field record per document. Each value
// includes the one before: Basic < WithFreqs < WithFreqsAndPositions.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace teralith {

enum class IndexRecordOption : uint8_t { Basic, WithFreqs, WithFreqsAndPositions };

inline bool has_freq(IndexRecordOption o) { return o != IndexRecordOption::Basic; }
inline bool has_positions(IndexRecordOption o) { return o == IndexRecordOption::WithFreqsAndPositions; }

// The text of the JSON form: "basic", "freq", "position".
std::string_view index_record_option_name(IndexRecordOption o);
std::optional<IndexRecordOption> index_record_option_from_name(std::string_view name);
// "Basic", "WithFreqs", "WithFreqsAndPositions".
std::string_view index_record_option_debug(IndexRecordOption o);

}  // namespace teralith
