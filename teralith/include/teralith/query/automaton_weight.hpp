// AutomatonWeight: the weight of every query that matches the documents holding at least
// one term, of one field, that an automaton over the term's key bytes accepts (regular
// expressions, fuzzy terms, term sets). One walk of the field's term dictionary per
// segment, never entering a branch the automaton can no longer accept, gathers the
// accepted terms' documents into a bit set; every document scores the boost.
//
// SetDfaWrapper: an in-memory FST of a set of keys used as the automaton that accepts
// exactly those keys.
//
// Thread safety: weights and automata are read-only and shared by the threads searching
// a searcher's segments; each scorer belongs to one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "teralith/query/weight.hpp"
#include "teralith/schema/field.hpp"
#include "teralith_fst/automaton.hpp"
#include "teralith_fst/fst.hpp"

namespace teralith {

class AutomatonWeight final : public Weight {
 public:
  AutomatonWeight(Field field, std::shared_ptr<const fst::Automaton> automaton)
      : field_(field), automaton_(std::move(automaton)) {}
  // Only the keys of one JSON path: `json_path_bytes` is the path and the 0 byte ending it.
  AutomatonWeight(Field field, std::shared_ptr<const fst::Automaton> automaton, std::vector<uint8_t> json_path_bytes)
      : field_(field), automaton_(std::move(automaton)), json_path_bytes_(std::move(json_path_bytes)) {}

  Result<BoxedScorer> scorer(const SegmentReader& reader, Score boost) const override;
  // "AutomatonScorer" with 1.0; InvalidArgument "Document does not exist" when no
  // accepted term holds the document.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

 private:
  Field field_;
  std::shared_ptr<const fst::Automaton> automaton_;
  std::optional<std::vector<uint8_t>> json_path_bytes_;
};

class SetDfaWrapper final : public fst::Automaton {
 public:
  explicit SetDfaWrapper(fst::Map map) : map_(std::move(map)) {}

  // States are FST node addresses; kNone: no key of the set continues this way.
  static constexpr State kNone = ~State{0};
  State start() const override { return map_.as_fst().root_addr(); }
  bool is_match(State state) const override;
  bool may_match(State state) const override { return state != kNone; }
  State accept(State state, uint8_t byte) const override;

 private:
  fst::Map map_;
};

}  // namespace teralith
