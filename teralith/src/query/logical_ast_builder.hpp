#pragma once

// The middle stage of the query parser: a syntax tree resolved against the schema into a
// LogicalAst, with every error met, from left to right in the order of the leaves.
//
// Thread safety: reads the parser only.

#include <string_view>
#include <vector>

#include "query/logical_ast.hpp"
#include "teralith/query/query_parser.hpp"
#include "teralith_query_grammar/user_input_ast.hpp"

namespace teralith::query {

struct ResolvedAst {
  LogicalAst ast;
  std::vector<QueryParseError> errors;
};

// The whole tree; AllNegative is appended last when the query has no positive part.
ResolvedAst compute_root_logical_ast(const QueryParser& parser, const query_grammar::UserInputAst& ast);

// The size limit of a compiled regular expression (10 MiB).
inline constexpr size_t REGEX_SIZE_LIMIT = 10'485'760;

}  // namespace teralith::query
