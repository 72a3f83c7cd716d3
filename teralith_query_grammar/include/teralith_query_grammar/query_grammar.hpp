// The query language: the text a user types into the search box, read into a
// `UserInputAst`. Reading is strict: the whole text must fit the language or it is
// refused as a whole. Nothing here knows the schema.
//
// Thread safety: pure functions of their arguments.

#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teralith_query_grammar/user_input_ast.hpp"

namespace teralith::query_grammar {

// A query longer than this many bytes is refused without being read.
inline constexpr size_t kMaxQueryBytes = 65'536;
// Groups, "NOT" and field groups nested deeper than this are refused: reading them
// recurses once per level.
inline constexpr size_t kMaxNesting = 100;

class GrammarError {
 public:
  enum class Kind : uint8_t {
    // The text does not fit the language. Carries nothing more: the caller reports the
    // whole query text.
    Syntax,
    TooLong,
    TooDeep,
  };

  explicit GrammarError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const;

  friend bool operator==(const GrammarError&, const GrammarError&) = default;

 private:
  Kind kind_;
};

std::expected<UserInputAst, GrammarError> parse_query(std::string_view text);

// The text of a word as written, with its escapes resolved: a backslash is dropped
// before a word stop, "-" or white space and kept before anything else.
std::string interpret_escape(std::string_view written);

enum class JoinOperator : uint8_t { And, Or };

struct Operand {
  std::optional<JoinOperator> join;  // always absent for the first operand
  std::optional<Occur> occur;
  UserInputAst ast;
};

// REQUIRES: operands.size() >= 2. "AND" binds tighter than "OR"; juxtaposed operands
// stay separate entries.
UserInputAst group_operands(std::vector<Operand> operands);

// Removes repeated clause entries and lifts single-entry clauses that carry no role.
UserInputAst simplify_tree(UserInputAst ast);

}  // namespace teralith::query_grammar
