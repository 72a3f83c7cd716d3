/*
 * Turns query text into a runnable query in stages: the grammar reads it into a syntax tree,
 * compute_root_logical_ast resolves that tree with this parser's settings, and the result is
 * simplified, trimmed and converted node by node into query objects. The first failing stage ends
 * the run with a QueryParseError. A tree that trims away to nothing becomes an EmptyQuery, so the
 * conversion can count on clauses with entries.
 */
#include "teralith/query/query_parser.hpp"

#include "query/logical_ast_builder.hpp"
#include "teralith/index/index.hpp"
#include "teralith/query/all_query.hpp"
#include "teralith/query/boolean_query.hpp"
#include "teralith/query/boost_query.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/query/fuzzy_query.hpp"
#include "teralith/query/phrase_prefix_query.hpp"
#include "teralith/query/phrase_query.hpp"
#include "teralith/query/range_query.hpp"
#include "teralith/query/regex_query.hpp"
#include "teralith/query/term_query.hpp"
#include "teralith/query/term_set_query.hpp"
#include "teralith_query_grammar/query_grammar.hpp"

namespace teralith {

namespace {

using namespace query;

// Leaf kinds are tested one by one and whatever is left becomes AllQuery, so a new kind needs its
// own branch here or it would match every document.
BoxedQuery leaf_query(const QueryParser& parser, const LogicalLeaf& leaf) {
  if (const auto* t = std::get_if<LeafTerm>(&leaf)) {
    // Fuzziness is set per field: a term whose field has no entry in the map becomes an exact
    // TermQuery.
    const auto fuzzy = parser.fuzzy().find(t->term.field());
    if (fuzzy == parser.fuzzy().end()) return std::make_unique<TermQuery>(t->term, IndexRecordOption::WithFreqs);
    const FuzzySetting& s = fuzzy->second;
    if (s.prefix) return std::make_unique<FuzzyTermQuery>(FuzzyTermQuery::new_prefix(t->term, s.distance, s.transposition_cost_one));
    return std::make_unique<FuzzyTermQuery>(t->term, s.distance, s.transposition_cost_one);
  }
  if (const auto* p = std::get_if<LeafPhrase>(&leaf)) {
    // The prefix flag decides first, and the phrase's slop is not passed on in that case.
    if (p->prefix) return std::make_unique<PhrasePrefixQuery>(PhrasePrefixQuery::new_with_offset(p->terms));
    return std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset_and_slop(p->terms, p->slop));
  }
  if (const auto* r = std::get_if<LeafRange>(&leaf)) return std::make_unique<RangeQuery>(BoundsRange<Term>{r->lower, r->upper});
  if (const auto* s = std::get_if<LeafSet>(&leaf)) return std::make_unique<TermSetQuery>(s->elements);
  if (const auto* r = std::get_if<LeafRegex>(&leaf)) return std::make_unique<RegexQuery>(r->pattern, r->field);
  return std::make_unique<AllQuery>();
}

// REQUIRES: a trimmed tree (clauses hold at least one entry).
BoxedQuery convert(const QueryParser& parser, const LogicalAst& ast) {
  if (const auto* clause = std::get_if<LogicalClause>(&ast.node)) {
    std::vector<std::pair<Occur, BoxedQuery>> clauses;
    clauses.reserve(clause->entries.size());
    // Children are converted in entry order, so the clauses of the boolean query keep the order of
    // the logical tree.
    for (const auto& entry : clause->entries) clauses.emplace_back(entry.occur, convert(parser, entry.ast));
    return std::make_unique<BooleanQuery>(std::move(clauses));
  }
  if (const auto* boost = std::get_if<LogicalBoost>(&ast.node)) {
    return std::make_unique<BoostQuery>(convert(parser, *boost->inner), boost->factor);
  }
  // With clause and boost ruled out the node must be a leaf; std::get would throw for any other
  // alternative.
  return leaf_query(parser, std::get<LogicalLeaf>(ast.node));
}

}  // namespace

// The meaning of text_ and second_ depends on the kind. For PrefixNeedsTwoTerms they are the
// phrase and the tokenizer, but for MissingTokenizer the tokenizer comes first and the field
// second, so code that creates errors must keep to the order used here.
std::string QueryParseError::message() const {
  switch (kind_) {
    case Kind::Syntax: return "Syntax Error: " + text_;
    case Kind::Unsupported: return "Unsupported query: " + text_;
    case Kind::UnknownField: return "Field does not exist: '" + text_ + "'";
    case Kind::NotAnInteger: return "Expected an integer: " + text_;
    case Kind::NotBase64: return "Expected base64: " + text_;
    case Kind::NotAFloat: return "Expected a float value: " + text_;
    case Kind::NotABool: return "Expected a bool value: true or false";
    case Kind::AllNegative: return "Cannot have a query with only negative clauses";
    case Kind::NoDefaultFields: return "No default field declared and no field specified in query";
    case Kind::NotIndexed: return "The field '" + text_ + "' is not declared as indexed";
    case Kind::NoPositions: return "The field '" + text_ + "' was not indexed with positions";
    case Kind::PrefixNeedsTwoTerms: return "The phrase '" + text_ + "' needs two terms for a prefix search (tokenizer '" + second_ + "')";
    case Kind::MissingTokenizer: return "The tokenizer '" + text_ + "' of field '" + second_ + "' is not registered";
    case Kind::NotADate: return "Expected a date: " + text_;
    case Kind::NotAFacet: return "Expected a facet: " + text_;
    case Kind::NotAnIpAddress: return "Expected an IP address: " + text_;
  }
  // Gives the bare text for a value that has no case above.
  return text_;
}

QueryParser QueryParser::for_index(const Index& index, std::vector<Field> default_fields) {
  return QueryParser(index.schema(), std::move(default_fields), index.tokenizers());
}

std::expected<std::unique_ptr<Query>, QueryParseError> QueryParser::parse_query(std::string_view text) const {
  auto ast = query_grammar::parse_query(text);
  if (!ast) {
    // A syntax error carries the whole query text, while other grammar errors carry the grammar's
    // own message.
    if (ast.error().kind() == query_grammar::GrammarError::Kind::Syntax) {
      return std::unexpected(QueryParseError(QueryParseError::Kind::Syntax, std::string(text)));
    }
    // Too long or too deeply nested to be read at all.
    return std::unexpected(QueryParseError(QueryParseError::Kind::Unsupported, ast.error().message()));
  }
  ResolvedAst resolved = compute_root_logical_ast(*this, *ast);
  // Resolution can collect several errors; the caller gets the first one and the tree is dropped.
  if (!resolved.errors.empty()) return std::unexpected(std::move(resolved.errors.front()));
  // Trimming comes last because convert requires a trimmed tree, and an empty result here means
  // that no clause survived.
  const auto trimmed = trim_ast(simplify(std::move(resolved.ast)));
  if (!trimmed) return std::make_unique<EmptyQuery>();
  return convert(*this, *trimmed);
}

}  // namespace teralith
