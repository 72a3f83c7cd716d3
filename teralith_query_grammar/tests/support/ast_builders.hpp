// Short builders for expected trees, and a readable form for failure messages.

#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

#include "teralith_query_grammar/user_input_ast.hpp"

namespace teralith::query_grammar::testing {

// Having no role is a state of its own: an entry with kNone is not equal to one with kShould.
inline constexpr std::optional<Occur> kNone = std::nullopt;
inline constexpr std::optional<Occur> kShould = Occur::Should;
inline constexpr std::optional<Occur> kMust = Occur::Must;
inline constexpr std::optional<Occur> kMustNot = Occur::MustNot;

// The phrase comes first, unlike in the struct, so that a plain word needs one argument. The text
// is stored as given, with escapes left as they are.
inline UserInputLiteral lit(std::string phrase, std::optional<std::string> field = std::nullopt,
                            Delimiter delimiter = Delimiter::None, uint32_t slop = 0,
                            bool prefix = false) {
  return UserInputLiteral{std::move(field), std::move(phrase), delimiter, slop, prefix};
}

// A bare word without field.
inline UserInputAst w(std::string phrase) { return make_leaf(lit(std::move(phrase))); }
// A bare word with a field.
inline UserInputAst fw(std::string field, std::string phrase) {
  return make_leaf(lit(std::move(phrase), std::move(field)));
}

// The elements of an initializer list are const, so the trees are copied out of it. Nothing is
// simplified, which lets a test spell out duplicates and nested single entries.
inline UserInputAst clause(std::initializer_list<std::pair<std::optional<Occur>, UserInputAst>> es) {
  Clause c;
  for (const auto& [occur, ast] : es) c.entries.push_back({occur, ast});
  return UserInputAst{std::move(c)};
}

// Keeps a factor of 1, which parse_query would drop, so such a tree never matches a parsed one.
inline UserInputAst boost(UserInputAst inner, double factor) {
  return UserInputAst{Boost(std::move(inner), factor)};
}

std::string debug_string(const UserInputAst& ast);

inline void PrintTo(const UserInputAst& ast, std::ostream* os) { *os << debug_string(ast); }

}  // namespace teralith::query_grammar::testing

namespace teralith::query_grammar {
// Found by GoogleTest through argument-dependent lookup.
inline void PrintTo(const UserInputAst& ast, std::ostream* os) { testing::PrintTo(ast, os); }
}  // namespace teralith::query_grammar
