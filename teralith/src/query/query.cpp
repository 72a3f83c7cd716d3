/*
 * Holds what queries share whatever their kind: the scoring context, the default explain and
 * count, and a printer for floats. Both defaults first build the query's weight, with scoring for
 * explain and without it for count, and then work on segment readers.
 */
#include "teralith/query/query.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "teralith_common/try.hpp"

namespace teralith {

EnableScoring EnableScoring::enabled(const Searcher& searcher, const Bm25StatisticsProvider& statistics) {
  return EnableScoring(&searcher.schema(), &searcher, &statistics);
}

// The searcher serves as its own source of BM25 statistics.
EnableScoring EnableScoring::enabled_from_searcher(const Searcher& searcher) { return enabled(searcher, searcher); }

Result<Explanation> Query::explain(const Searcher& searcher, DocAddress address) const {
  const BoxedWeight w = FW_TRY(weight(EnableScoring::enabled_from_searcher(searcher)));
  // The ordinal comes from the caller and must be checked before it selects a reader.
  if (address.segment_ord >= searcher.segment_readers().size()) {
    return std::unexpected(TeralithError::invalid_argument("No segment #" + std::to_string(address.segment_ord)));
  }
  return w->explain(searcher.segment_reader(address.segment_ord), address.doc_id);
}

Result<uint64_t> Query::count(const Searcher& searcher) const {
  const BoxedWeight w = FW_TRY(weight(EnableScoring::disabled(searcher.schema(), &searcher)));
  uint64_t total = 0;
  for (const SegmentReader& reader : searcher.segment_readers()) {
    const uint32_t n = FW_TRY(w->count(reader));
    // Segment counts are 32 bits wide, so the sum is kept in 64.
    total += n;
  }
  return total;
}

std::string float_debug(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest digits that read back as the same f32, then written out without
  // exponent (fixed notation of to_chars would print every digit of the binary value).
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(r.ptr - buffer));
  const size_t e = text.find('e');
  const bool negative = text.front() == '-';
  std::string digits;
  // Collects the bare digits without sign and point: 1500 is printed as 1.5e+03 and leaves 15.
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  // The decimal point goes after digit number exponent + 1.
  const int point = exponent + 1;
  std::string out = negative ? "-" : "";
  // Three cases by the place of the point. 0.001 has digit 1 and point -2, giving 0.001 with two
  // zeros filled in; 1500 has point 4 and gets two zeros appended; 1.5 has point 1 and is split.
  // Whole numbers get no fraction, so 1 prints as 1.
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace teralith
