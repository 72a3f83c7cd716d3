#pragma once

// LogicalAst: a user's query after its leaves were resolved against the schema: fields
// are Fields, values typed Terms, and every clause entry has its role. The query parser
// builds it, tidies it (simplify, trim_ast) and turns it into queries.
//
// Thread safety: plain values.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "teralith/query/bounds.hpp"
#include "teralith/schema/term.hpp"
#include "teralith_fst/regex.hpp"
#include "teralith_query_grammar/user_input_ast.hpp"

namespace teralith::query {

using Occur = query_grammar::Occur;

struct LeafTerm {
  Term term;
};
struct LeafPhrase {
  std::vector<std::pair<uint32_t, Term>> terms;  // (position from the analyzer, term)
  uint32_t slop = 0;
  bool prefix = false;
};
struct LeafRange {
  Bound<Term> lower;
  Bound<Term> upper;
};
struct LeafSet {
  std::vector<Term> elements;
};
struct LeafAll {};
struct LeafRegex {
  std::shared_ptr<const fst::Regex> pattern;
  Field field;
};
using LogicalLeaf = std::variant<LeafTerm, LeafPhrase, LeafRange, LeafSet, LeafAll, LeafRegex>;

struct LogicalAst;
struct LogicalEntry;
struct LogicalClause {
  std::vector<LogicalEntry> entries;
};
struct LogicalBoost {
  std::shared_ptr<const LogicalAst> inner;  // never null; shared because trees are values
  float factor = 1.0f;
};
struct LogicalAst {
  std::variant<LogicalClause, LogicalLeaf, LogicalBoost> node;
};
struct LogicalEntry {
  Occur occur;
  LogicalAst ast;
};

// The tree scaled by `factor`, or the tree itself when the factor is 1 within f32's epsilon.
LogicalAst boost_logical(LogicalAst ast, float factor);

// Nested clauses whose entries all carry the clause's own role (Should or Must) are
// lifted into their parent; empty clauses under Should or Must disappear.
LogicalAst simplify(LogicalAst ast);

// Clauses keep the entries that trim to something; none when nothing is left.
std::optional<LogicalAst> trim_ast(const LogicalAst& ast);

}  // namespace teralith::query
