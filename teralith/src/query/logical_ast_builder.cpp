/*
 * Resolves a parsed user query against the schema, turning its leaves into typed terms and its
 * clauses and boosts into a logical tree. Errors are collected, not thrown: a leaf that cannot be
 * resolved becomes an empty clause and the walk goes on, so one pass can report several mistakes.
 * Helpers that deal with a single field return a value or an error, and their callers decide
 * whether that error reaches the list. Once the tree is complete, the root is checked for queries
 * that only exclude.
 */
#include "query/logical_ast_builder.hpp"

#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "query/value_parsing.hpp"
#include "schema/rfc3339.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/schema/json_term.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith::query {

namespace {

namespace qg = query_grammar;
using Kind = QueryParseError::Kind;
template <class T>
using Parsed = std::expected<T, QueryParseError>;

QueryParseError error(Kind kind, std::string text = {}, std::string second = {}) {
  return QueryParseError(kind, std::move(text), std::move(second));
}
QueryParseError unsupported(std::string message) { return error(Kind::Unsupported, std::move(message)); }

// Reported for sets without a field and for existence tests as well as for ranges.
constexpr const char* kRangeNeedsField = "Range query need to target a specific field.";

LogicalAst leaf(LogicalLeaf l) { return LogicalAst{std::move(l)}; }

// A value of a numeric, bool, date, facet, bytes or IP-address field as its term. Dates
// in words are cut to whole seconds; range bounds keep their full precision.
Parsed<Term> typed_term(Field field, FieldType::Kind kind, std::string_view text, bool date_for_search) {
  switch (kind) {
    case FieldType::Kind::U64: {
      auto v = parse_u64(text);
      if (!v) return std::unexpected(error(Kind::NotAnInteger, v.error()));
      return Term::from_field_u64(field, *v);
    }
    case FieldType::Kind::I64: {
      auto v = parse_i64(text);
      if (!v) return std::unexpected(error(Kind::NotAnInteger, v.error()));
      return Term::from_field_i64(field, *v);
    }
    case FieldType::Kind::F64: {
      auto v = parse_f64(text);
      if (!v) return std::unexpected(error(Kind::NotAFloat, v.error()));
      return Term::from_field_f64(field, *v);
    }
    case FieldType::Kind::Bool:
      // The match is exact: `True` or `1` gives NotABool.
      if (text == "true" || text == "false") return Term::from_field_bool(field, text == "true");
      return std::unexpected(error(Kind::NotABool));
    case FieldType::Kind::Date: {
      const auto date = parse_rfc3339_utc(text);
      if (!date) return std::unexpected(error(Kind::NotADate, "invalid RFC 3339 date-time"));
      return date_for_search ? Term::from_field_date_for_search(field, *date) : Term::from_field_date(field, *date);
    }
    case FieldType::Kind::Facet: {
      auto facet = Facet::from_text(text);
      if (!facet) return std::unexpected(error(Kind::NotAFacet, facet.error().text));
      return Term::from_facet(field, *facet);
    }
    case FieldType::Kind::Bytes: {
      auto bytes = decode_base64(text);
      if (!bytes) return std::unexpected(error(Kind::NotBase64, bytes.error()));
      return Term::from_field_bytes(field, *bytes);
    }
    case FieldType::Kind::IpAddr: {
      auto addr = parse_ip_addr(text);
      if (!addr) return std::unexpected(error(Kind::NotAnIpAddress, addr.error()));
      return Term::from_field_ip_addr(field, *addr);
    }
    case FieldType::Kind::Str:
    case FieldType::Kind::JsonObject: break;
  }
  // Str and JsonObject end up here. Both callers handle those kinds first, since text needs an
  // analyzer and JSON needs a path.
  return std::unexpected(unsupported("unexpected field type"));
}

std::string debug_terms(const std::vector<Term>& terms) {
  std::string out = "[";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ", ";
    // A term without debug text still takes a slot, so the message shows how many terms there
    // were.
    out += terms[i].debug().value_or("Term(?)");
  }
  return out + "]";
}

// Serves one walk over one syntax tree. It keeps a reference to the parser, which must outlive it.
// compute() adds to the error list and take_errors() moves the list out, so errors are taken once,
// after the walk.
class Resolver {
 public:
  explicit Resolver(const QueryParser& parser) : p_(parser) {}

  LogicalAst compute(const qg::UserInputAst& ast);
  std::vector<QueryParseError> take_errors() { return std::move(errors_); }

 private:
  std::optional<LogicalAst> from_leaf(const qg::UserInputLeaf& leaf);
  std::optional<LogicalAst> from_literal(const qg::UserInputLiteral& literal);
  std::optional<LogicalAst> from_range(const qg::LeafRange& range);
  std::optional<LogicalAst> from_set(const qg::LeafSet& set);
  std::optional<LogicalAst> from_regex(const qg::LeafRegex& regex);

  std::vector<std::tuple<Field, std::string>> literal_targets(const qg::UserInputLiteral& literal);
  Parsed<std::vector<LogicalLeaf>> leaves_of_target(Field field, const std::string& json_path,
                                                    const qg::UserInputLiteral& literal) const;
  Parsed<std::vector<LogicalLeaf>> literals_for_text(Field field, const TextFieldIndexing& indexing,
                                                     const qg::UserInputLiteral& literal) const;
  Parsed<std::vector<LogicalLeaf>> literals_for_json(Field field, const std::string& json_path,
                                                     const JsonObjectOptions& options, std::string_view phrase) const;
  Parsed<Term> compute_boundary_term(Field field, std::string_view json_path, std::string_view text) const;
  Parsed<TextAnalyzer> analyzer(Field field, const TextFieldIndexing& indexing) const;
  Bound<Term> bound_of(Field field, std::string_view json_path, const qg::UserInputBound& bound);

  const std::string& name_of(Field field) const { return p_.schema().get_field_name(field); }

  const QueryParser& p_;
  // Filled in the order the walk meets the problems. The const methods return their errors instead
  // of adding them here, which lets from_literal drop those that turn out not to matter.
  std::vector<QueryParseError> errors_;
};

LogicalAst Resolver::compute(const qg::UserInputAst& ast) {
  if (const auto* clause = std::get_if<qg::Clause>(&ast.node)) {
    LogicalClause out;
    for (const auto& entry : clause->entries) {
      // A role written in the query wins. Otherwise the parser's setting decides: `a b` becomes
      // two Must entries when conjunction is the default, and two Should entries when it is not.
      const Occur occur = entry.occur.value_or(p_.conjunction_by_default() ? Occur::Must : Occur::Should);
      out.entries.push_back({occur, compute(entry.ast)});
    }
    return LogicalAst{std::move(out)};
  }
  if (const auto* boost = std::get_if<qg::Boost>(&ast.node)) {
    return boost_logical(compute(*boost->inner), static_cast<float>(boost->factor));
  }
  auto resolved = from_leaf(std::get<qg::UserInputLeaf>(ast.node));
  // The empty clause keeps the parent's entry and its role in place although the leaf gave no
  // query; simplify and trim_ast can remove it later.
  return resolved ? std::move(*resolved) : LogicalAst{LogicalClause{}};
}

std::optional<LogicalAst> Resolver::from_leaf(const qg::UserInputLeaf& l) {
  if (const auto* literal = std::get_if<qg::UserInputLiteral>(&l)) return from_literal(*literal);
  if (std::holds_alternative<qg::LeafAll>(l)) return leaf(LeafAll{});
  if (const auto* range = std::get_if<qg::LeafRange>(&l)) return from_range(*range);
  if (const auto* set = std::get_if<qg::LeafSet>(&l)) return from_set(*set);
  if (const auto* regex = std::get_if<qg::LeafRegex>(&l)) return from_regex(*regex);
  // An existence test has no query of its own.
  errors_.push_back(unsupported(kRangeNeedsField));
  return std::nullopt;
}

// Finds the fields a literal applies to, each with the path inside it (empty for the field
// itself). An empty result comes with an error already recorded, so the caller can just give up.
std::vector<std::tuple<Field, std::string>> Resolver::literal_targets(const qg::UserInputLiteral& literal) {
  std::vector<std::tuple<Field, std::string>> targets;
  if (!literal.field_name) {
    if (p_.default_fields().empty()) errors_.push_back(error(Kind::NoDefaultFields));
    for (Field f : p_.default_fields()) targets.emplace_back(f, std::string());
    return targets;
  }
  const std::string& name = *literal.field_name;
  // The schema has the first say; default JSON fields are tried only when it does not know the
  // name.
  if (const auto found = p_.schema().find_field(name)) {
    targets.emplace_back(found->first, std::string(found->second));
    return targets;
  }
  // A name the schema lacks may be a path inside a default JSON field.
  for (Field f : p_.default_fields()) {
    const FieldType& type = p_.schema().get_field_entry(f).field_type();
    const auto* json = type.json_object_options();
    // The whole name becomes the path: with a default JSON field `attrs`, the unknown name
    // `user.city` is looked up as path `user.city` in `attrs`. JSON fields without indexing are
    // passed over.
    if (json != nullptr && json->indexing) targets.emplace_back(f, name);
  }
  if (targets.empty()) errors_.push_back(error(Kind::UnknownField, name));
  return targets;
}

// Tries the literal on each target and joins what comes out as Should entries, so a match in one
// field is enough.
std::optional<LogicalAst> Resolver::from_literal(const qg::UserInputLiteral& literal) {
  const auto targets = literal_targets(literal);
  if (targets.empty()) return std::nullopt;
  std::vector<LogicalAst> produced;
  std::vector<QueryParseError> target_errors;
  for (const auto& [field, json_path] : targets) {
    auto leaves = leaves_of_target(field, json_path, literal);
    if (!leaves) {
      target_errors.push_back(std::move(leaves.error()));
      continue;
    }
    const auto boost = p_.boosts().find(field);
    const float factor = boost == p_.boosts().end() ? 1.0f : boost->second;
    // The factor belongs to the field and is put on each leaf separately, so a JSON target that
    // gives two leaves has both scaled.
    for (auto& l : *leaves) produced.push_back(boost_logical(leaf(std::move(l)), factor));
  }
  // Target errors count only if no target gave a leaf. With default fields `title` (text) and
  // `year` (u64), the word `rust` fails on `year` as NotAnInteger, but the leaf for `title` stands
  // and nothing is reported.
  if (produced.empty()) {
    for (auto& e : target_errors) errors_.push_back(std::move(e));
  }
  // A single result needs no clause around it. With no result the clause below is empty, which is
  // not necessarily an error: the analyzer may have found no tokens in the text.
  if (produced.size() == 1) return std::move(produced.front());
  LogicalClause clause;
  for (auto& ast : produced) clause.entries.push_back({Occur::Should, std::move(ast)});
  return LogicalAst{std::move(clause)};
}

// Chooses the reading by field kind: text is analyzed, JSON is read both as a typed value and as
// text, and other kinds parse the whole phrase as one value. Slop and prefix are used for text
// fields only.
Parsed<std::vector<LogicalLeaf>> Resolver::leaves_of_target(Field field, const std::string& json_path,
                                                           const qg::UserInputLiteral& literal) const {
  const FieldType& type = p_.schema().get_field_entry(field).field_type();
  if (!type.is_indexed()) return std::unexpected(error(Kind::NotIndexed, name_of(field)));
  // A NUL byte ends a path inside a JSON term, so no indexed path can hold one.
  if (!json_path.empty() && (type.kind() != FieldType::Kind::JsonObject || json_path.find('\0') != std::string::npos)) {
    return std::unexpected(error(Kind::UnknownField, name_of(field) + "." + json_path));
  }
  // The second dereference opens an optional without a test and relies on the is_indexed() check
  // above.
  if (type.kind() == FieldType::Kind::Str) return literals_for_text(field, **type.indexing_options(), literal);
  if (type.kind() == FieldType::Kind::JsonObject) {
    return literals_for_json(field, json_path, *type.json_object_options(), literal.phrase);
  }
  auto term = typed_term(field, type.kind(), literal.phrase, true);
  if (!term) return std::unexpected(std::move(term.error()));
  return std::vector<LogicalLeaf>{LeafTerm{std::move(*term)}};
}

Parsed<TextAnalyzer> Resolver::analyzer(Field field, const TextFieldIndexing& indexing) const {
  auto analyzer = p_.tokenizer_manager().get(indexing.tokenizer);
  if (!analyzer) return std::unexpected(error(Kind::MissingTokenizer, indexing.tokenizer, name_of(field)));
  return std::move(*analyzer);
}

// The number of tokens decides the result: none gives no leaf, one gives a term, and more give a
// phrase.
Parsed<std::vector<LogicalLeaf>> Resolver::literals_for_text(Field field, const TextFieldIndexing& indexing,
                                                            const qg::UserInputLiteral& literal) const {
  auto analyzer = this->analyzer(field, indexing);
  if (!analyzer) return std::unexpected(std::move(analyzer.error()));
  std::vector<std::pair<uint32_t, Term>> terms;
  auto stream = analyzer->token_stream(literal.phrase);
  stream.process([&](const Token& t) {
    // The position comes from the token, not from its place in the vector, so a gap left by the
    // analyzer (positions 0 and 2, say) is kept in the phrase.
    terms.emplace_back(static_cast<uint32_t>(t.position), Term::from_field_text(field, t.text));
  });
  if (terms.size() > 1) {
    // A phrase is matched by comparing token positions, so an index that does not record them
    // cannot answer it.
    if (!has_positions(indexing.record)) return std::unexpected(error(Kind::NoPositions, name_of(field)));
    return std::vector<LogicalLeaf>{LeafPhrase{std::move(terms), literal.slop, literal.prefix}};
  }
  // Reached with one token or none: a prefix phrase needs at least one full term before the term
  // that is cut short.
  if (literal.prefix) return std::unexpected(error(Kind::PrefixNeedsTwoTerms, literal.phrase, indexing.tokenizer));
  std::vector<LogicalLeaf> out;
  if (!terms.empty()) out.push_back(LeafTerm{std::move(terms.front().second)});
  return out;
}

// A JSON value has no type declared in the schema, so the phrase is looked up under both readings:
// as a typed value if it converts, and as analyzed text. The caller joins the leaves with Should,
// so either reading can match.
Parsed<std::vector<LogicalLeaf>> Resolver::literals_for_json(Field field, const std::string& json_path,
                                                            const JsonObjectOptions& options,
                                                            std::string_view phrase) const {
  auto analyzer = this->analyzer(field, *options.indexing);
  if (!analyzer) return std::unexpected(std::move(analyzer.error()));
  const Term path_term = Term::from_field_json_path(field, json_path, options.expand_dots_enabled);
  std::vector<LogicalLeaf> out;
  if (auto typed = convert_to_fast_value_and_append_to_json_term(path_term, phrase, true)) {
    out.push_back(LeafTerm{std::move(*typed)});
  }
  std::vector<std::pair<uint32_t, Term>> terms;
  auto stream = analyzer->token_stream(phrase);
  stream.process([&](const Token& t) {
    // Each token extends its own copy, because the append changes the term in place and the next
    // token needs the bare path again.
    Term term = path_term;
    term.append_type_and_str(t.text);
    terms.emplace_back(static_cast<uint32_t>(t.position), std::move(term));
  });
  if (terms.size() > 1) {
    // This fails the target as a whole, including a typed leaf already found above.
    if (!has_positions(options.indexing->record)) return std::unexpected(error(Kind::NoPositions, name_of(field)));
    out.push_back(LeafPhrase{std::move(terms), 0, false});
    return out;
  }
  // At most one term is left at this point, so its position carries no information and is dropped.
  for (auto& [position, term] : terms) out.push_back(LeafTerm{std::move(term)});
  return out;
}

// Makes exactly one term from a range bound or a set element. The field's kind decides the
// reading, as it does for literals, but alternatives are not kept side by side.
Parsed<Term> Resolver::compute_boundary_term(Field field, std::string_view json_path, std::string_view text) const {
  const FieldType& type = p_.schema().get_field_entry(field).field_type();
  // Looser than the check for literals: a field without an index passes if it has a fast-field
  // column.
  if (!type.is_indexed() && !fast_field_column(type).first) {
    return std::unexpected(error(Kind::NotIndexed, name_of(field)));
  }
  if (!json_path.empty() && type.kind() != FieldType::Kind::JsonObject) {
    return std::unexpected(unsupported("Json path is not supported for field " + common::debug_quoted(name_of(field))));
  }
  if (json_path.find('\0') != std::string_view::npos) {
    return std::unexpected(error(Kind::UnknownField, name_of(field) + "." + std::string(json_path)));
  }
  if (type.kind() == FieldType::Kind::Str) {
    const auto& indexing = *type.indexing_options();
    // Tested separately because a text field can pass the first check through its fast column
    // alone, and then there is no tokenizer to run.
    if (!indexing) return std::unexpected(error(Kind::NotIndexed, name_of(field)));
    auto analyzer = this->analyzer(field, *indexing);
    if (!analyzer) return std::unexpected(std::move(analyzer.error()));
    std::vector<Term> terms;
    auto stream = analyzer->token_stream(text);
    stream.process([&](const Token& t) { terms.push_back(Term::from_field_text(field, t.text)); });
    // A bound must be a single point in the term order, so text that yields no token is refused
    // just like text that yields several.
    if (terms.size() == 1) return std::move(terms.front());
    return std::unexpected(unsupported("Range query boundary cannot have multiple tokens: " +
                                       common::debug_quoted(text) + " [" + debug_terms(terms) + "]."));
  }
  if (type.kind() == FieldType::Kind::JsonObject) {
    const Term path_term =
        Term::from_field_json_path(field, json_path, type.json_object_options()->expand_dots_enabled);
    // The typed reading wins and text is only the fallback, whereas literals_for_json keeps both.
    if (auto typed = convert_to_fast_value_and_append_to_json_term(path_term, text, false)) return std::move(*typed);
    Term term = path_term;
    // The text goes in whole, with no analyzer run over it.
    term.append_type_and_str(text);
    return term;
  }
  return typed_term(field, type.kind(), text, false);
}

Bound<Term> Resolver::bound_of(Field field, std::string_view json_path, const qg::UserInputBound& bound) {
  const std::string* text = nullptr;
  if (const auto* b = std::get_if<qg::BoundInclusive>(&bound)) text = &b->value;
  if (const auto* b = std::get_if<qg::BoundExclusive>(&bound)) text = &b->value;
  // A `*` leaves the end open whether its bracket is inclusive or exclusive.
  if (text == nullptr || *text == "*") return Bound<Term>::unbounded();
  auto term = compute_boundary_term(field, json_path, *text);
  if (!term) {
    errors_.push_back(std::move(term.error()));
    // The end is left open after the error is recorded, so the other end is still resolved and can
    // report its own error.
    return Bound<Term>::unbounded();
  }
  return std::holds_alternative<qg::BoundInclusive>(bound) ? Bound<Term>::included(std::move(*term))
                                                            : Bound<Term>::excluded(std::move(*term));
}

std::optional<LogicalAst> Resolver::from_range(const qg::LeafRange& range) {
  if (!range.field) {
    errors_.push_back(unsupported(kRangeNeedsField));
    return std::nullopt;
  }
  const auto found = p_.schema().find_field(*range.field);
  if (!found) {
    errors_.push_back(error(Kind::UnknownField, *range.field));
    return std::nullopt;
  }
  Bound<Term> lower = bound_of(found->first, found->second, range.lower);
  Bound<Term> upper = bound_of(found->first, found->second, range.upper);
  // Covers `[* TO *]` as well as a range whose two bounds both failed; the caller puts an empty
  // clause in its place.
  if (lower.is_unbounded() && upper.is_unbounded()) return std::nullopt;
  return leaf(LeafRange{std::move(lower), std::move(upper)});
}

std::optional<LogicalAst> Resolver::from_set(const qg::LeafSet& set) {
  if (!set.field) {
    errors_.push_back(unsupported(kRangeNeedsField));
    return std::nullopt;
  }
  const auto found = p_.schema().find_field(*set.field);
  if (!found) {
    errors_.push_back(error(Kind::UnknownField, *set.field));
    return std::nullopt;
  }
  LeafSet out;
  // A bad element is reported and left out while the others stay: on a u64 field, the elements 1,
  // x and 3 give a set of 1 and 3 plus one NotAnInteger error.
  for (const auto& element : set.elements) {
    auto term = compute_boundary_term(found->first, found->second, element);
    if (term) {
      out.elements.push_back(std::move(*term));
    } else {
      errors_.push_back(std::move(term.error()));
    }
  }
  return leaf(std::move(out));
}

// The conditions form one chain, so the first that fails gives the only error. Their order
// matters: the later ones read `found`, which is set by the assignment inside the chain.
std::optional<LogicalAst> Resolver::from_regex(const qg::LeafRegex& regex) {
  std::optional<QueryParseError> failure;
  std::optional<std::pair<Field, std::string_view>> found;
  if (!p_.regexes_allowed()) {
    failure = unsupported("Regex queries are not allowed.");
  } else if (!regex.field) {
    failure = unsupported("Regex query need to target a specific field.");
  } else if (found = p_.schema().find_field(*regex.field); !found) {
    failure = error(Kind::UnknownField, *regex.field);
  } else if (!found->second.empty()) {
    failure = unsupported("Regex query does not support json paths.");
  } else if (p_.schema().get_field_entry(found->first).field_type().kind() != FieldType::Kind::Str) {
    failure = unsupported("Regex query only supported on text fields");
  }
  if (failure) {
    errors_.push_back(std::move(*failure));
    return std::nullopt;
  }
  // Compiling now makes a malformed or oversized pattern an error of the query text, found before
  // a search starts.
  auto compiled = fst::Regex::with_size_limit(REGEX_SIZE_LIMIT, regex.pattern);
  if (!compiled) {
    errors_.push_back(unsupported("Invalid regex: " + compiled.error().display()));
    return std::nullopt;
  }
  // Copies of the tree share the compiled pattern through this pointer.
  return leaf(LeafRegex{std::make_shared<const fst::Regex>(std::move(*compiled)), found->first});
}

// Tells whether nothing in the tree asks for a match. `-a -b` and `-a (-b)` are all negative, `-a
// b` is not. A boost is looked through, a leaf is positive, and an empty clause counts as negative
// because it has no entry to say otherwise.
bool is_all_negative(const LogicalAst& ast) {
  if (const auto* boost = std::get_if<LogicalBoost>(&ast.node)) return is_all_negative(*boost->inner);
  const auto* clause = std::get_if<LogicalClause>(&ast.node);
  if (clause == nullptr) return false;
  for (const auto& e : clause->entries) {
    if (e.occur != Occur::MustNot && !is_all_negative(e.ast)) return false;
  }
  return true;
}

}  // namespace

ResolvedAst compute_root_logical_ast(const QueryParser& parser, const query_grammar::UserInputAst& ast) {
  Resolver resolver(parser);
  // Braced initializers are evaluated left to right, so the walk has filled the error list before
  // it is taken. Ordinary function arguments would not guarantee that order.
  ResolvedAst out{resolver.compute(ast), resolver.take_errors()};
  const auto* clause = std::get_if<LogicalClause>(&out.ast.node);
  // An empty root, as from an empty query or a lone leaf that could not be resolved, excludes
  // nothing and is exempt from the check.
  const bool empty_clause = clause != nullptr && clause->entries.empty();
  // The tree is returned along with the error, so the caller chooses whether to go on with it.
  if (!empty_clause && is_all_negative(out.ast)) out.errors.push_back(error(Kind::AllNegative));
  return out;
}

}  // namespace teralith::query
