/*
 * Compiles a fuzzy term into a Levenshtein automaton and hands it to an AutomatonWeight for the
 * term's field. The checks on distance, term type, UTF-8 and length all come before the automaton
 * is built, so an unfit query ends as an error value and costs no construction. A JSON term also
 * passes on the bytes of its path.
 */
#include "teralith/query/fuzzy_query.hpp"

#include <algorithm>

#include "core/bytes_as_text.hpp"
#include "query/levenshtein_automaton.hpp"
#include "teralith/query/automaton_weight.hpp"
#include "utf8/utf8.hpp"

namespace teralith {

namespace {

// Exclusive: distances 0, 1 and 2 are accepted.
constexpr uint8_t kDistanceLimit = 3;
// The automaton grows with the text (about 16 nodes and 0.2 ms per byte at distance 2);
// keys this long do not occur in a dictionary of words anyway.
constexpr size_t kMaxFuzzyTextBytes = 1024;

TeralithError requires_string() {
  return TeralithError::invalid_argument("The fuzzy term query requires a string term.");
}

}  // namespace

std::string FuzzyTermQuery::debug() const {
  return "FuzzyTermQuery { term: " + term_.debug().value_or("Term(?)") + ", distance: " + std::to_string(distance_) +
         ", transposition_cost_one: " + (transposition_cost_one_ ? "true" : "false") +
         ", prefix: " + (prefix_ ? "true" : "false") + " }";
}

Result<BoxedWeight> FuzzyTermQuery::weight(const EnableScoring& /*scoring*/) const {
  // Must come before levenshtein_builder, which indexes an array of six by distance * 2 plus the
  // transposition flag: distance 3 would give index 6, past its end.
  if (distance_ >= kDistanceLimit) {
    return std::unexpected(TeralithError::invalid_argument("Levenshtein distance of " + std::to_string(distance_) +
                                                           " is not allowed. Choose a value less than " +
                                                           std::to_string(kDistanceLimit)));
  }
  const auto& builder = query::levenshtein_builder(distance_, transposition_cost_one_);
  const auto key = term_.serialized_value_bytes();
  std::optional<std::vector<uint8_t>> json_path_bytes;
  if (term_.typ() == TermType::Str) {
    if (!utf8::is_valid(as_text(key))) return std::unexpected(requires_string());
  } else if (term_.typ() == TermType::Json) {
    const auto inner = term_.json_value_type();
    if (!inner) return std::unexpected(requires_string());
    if (*inner != TermType::Str) {
      return std::unexpected(TeralithError::invalid_argument(
          "The fuzzy term query requires a string path type for a json term. Found " +
          std::string(term_type_name(*inner))));
    }
    if (!utf8::is_valid(as_text(key))) {
      return std::unexpected(TeralithError::invalid_argument("Failed to convert json term value bytes to utf8 string."));
    }
    const auto end_of_path = std::find(key.begin(), key.end(), uint8_t{0});
    // The zero byte that ends the path stays part of the prefix.
    json_path_bytes.emplace(key.begin(), end_of_path + 1);
  } else {
    return std::unexpected(requires_string());
  }
  // Counts bytes, not characters, and for a JSON term the path as well.
  if (key.size() > kMaxFuzzyTextBytes) {
    return std::unexpected(TeralithError::invalid_argument("The fuzzy term query text is longer than " +
                                                           std::to_string(kMaxFuzzyTextBytes) + " bytes."));
  }
  // The prefix form accepts a key as soon as some beginning of it is within the distance: `bar` at
  // distance 1 matches `cartoon`, because `car` is one replacement away.
  auto dfa = std::make_shared<const query::LevenshteinDfa>(prefix_ ? builder.build_prefix_dfa(as_text(key))
                                                                   : builder.build_dfa(as_text(key)));
  if (json_path_bytes) return std::make_unique<AutomatonWeight>(term_.field(), std::move(dfa), std::move(*json_path_bytes));
  return std::make_unique<AutomatonWeight>(term_.field(), std::move(dfa));
}

}  // namespace teralith
