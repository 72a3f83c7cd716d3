/*
 * Matches documents that hold any term of a set, by building one FST per field and running it as
 * an automaton. The constructor groups, sorts and deduplicates the terms, and build_set relies on
 * that order. weight then joins the fields as Should clauses of an unscored boolean weight.
 */
#include "teralith/query/term_set_query.hpp"

#include <algorithm>

#include "query/boolean_weight.hpp"
#include "teralith/query/automaton_weight.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"
#include "teralith_common/write.hpp"
#include "teralith_fst/builder.hpp"

namespace teralith {

namespace {

TeralithError fst_failure(const fst::Error& error) {
  return TeralithError(common::IoError(common::IoErrorKind::Other, error.display()));
}

// An FST of the terms' key bytes (each with output 0), opened as a map.
Result<fst::Map> build_set(const std::vector<Term>& terms) {
  std::vector<uint8_t> bytes;
  bytes.reserve(10'240);
  auto builder = fst::FstBuilder::create(std::make_unique<common::VecWriter>(bytes));
  if (!builder) return std::unexpected(fst_failure(builder.error()));
  for (const Term& term : terms) {
    // An FST is built from keys in increasing order, which the sorted lists provide. Only
    // membership counts, so the output is the same for each key.
    if (auto inserted = builder->insert(term.serialized_value_bytes(), 0); !inserted) {
      return std::unexpected(fst_failure(inserted.error()));
    }
  }
  if (auto finished = builder->finish(); !finished) return std::unexpected(fst_failure(finished.error()));
  // The writer fills this buffer by reference, so the builder must finish before the bytes are
  // moved into the map.
  auto map = fst::Map::from_bytes(std::move(bytes));
  if (!map) return std::unexpected(fst_failure(map.error()));
  return std::move(*map);
}

}  // namespace

TermSetQuery::TermSetQuery(const std::vector<Term>& terms) {
  for (const Term& term : terms) terms_map_[term.field()].push_back(term);
  for (auto& [field, list] : terms_map_) {
    // Sorting also puts equal terms side by side, which std::unique needs to remove them all.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

std::string TermSetQuery::debug() const {
  std::string out = "TermSetQuery { terms_map: {";
  bool first_field = true;
  for (const auto& [field, list] : terms_map_) {
    out += (first_field ? "" : ", ") + field.debug() + ": [";
    first_field = false;
    for (size_t i = 0; i < list.size(); ++i) out += (i > 0 ? ", " : "") + list[i].debug().value_or("Term(?)");
    out += "]";
  }
  return out + "} }";
}

Result<BoxedWeight> TermSetQuery::weight(const EnableScoring& scoring) const {
  std::vector<std::pair<Occur, BoxedWeight>> clauses;
  clauses.reserve(terms_map_.size());
  for (const auto& [field, list] : terms_map_) {
    const FieldEntry& entry = scoring.schema().get_field_entry(field);
    // One field that is not indexed fails the whole query, even if the others could be searched.
    if (!entry.is_indexed()) {
      return std::unexpected(
          TeralithError::schema_error("Field " + common::debug_quoted(entry.name()) + " is not indexed."));
    }
    fst::Map set = FW_TRY(build_set(list));
    clauses.emplace_back(Occur::Should,
                         std::make_unique<AutomatonWeight>(field, std::make_shared<const SetDfaWrapper>(std::move(set))));
  }
  return std::make_unique<BooleanWeight<NoScoreCombiner>>(std::move(clauses), 1, false);
}

// Visits the terms after deduplication, so a term given twice is reported once; the false flag
// says that no positions are needed.
void TermSetQuery::query_terms(QueryTermVisitor visitor) const {
  for (const auto& [field, list] : terms_map_) {
    for (const Term& term : list) visitor(term, false);
  }
}

}  // namespace teralith
