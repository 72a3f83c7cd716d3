/*
 * Scales, flattens and prunes query trees; the two rewriting passes recurse through clauses only,
 * so whatever lies under a boost keeps its shape.
 */
#include "query/logical_ast.hpp"

#include <cmath>
#include <limits>

namespace teralith::query {

LogicalAst boost_logical(LogicalAst ast, float factor) {
  if (std::fabs(factor - 1.0f) < std::numeric_limits<float>::epsilon()) return ast;
  return LogicalAst{LogicalBoost{std::make_shared<const LogicalAst>(std::move(ast)), factor}};
}

namespace {

// Whether every entry of the clause carries `occur`.
bool all_entries_carry(const LogicalClause& clause, Occur occur) {
  for (const auto& e : clause.entries) {
    if (e.occur != occur) return false;
  }
  return true;
}

}  // namespace

LogicalAst simplify(LogicalAst ast) {
  auto* clause = std::get_if<LogicalClause>(&ast.node);
  if (clause == nullptr) return ast;
  LogicalClause out;
  for (auto& entry : clause->entries) {
    LogicalAst child = simplify(std::move(entry.ast));
    auto* inner = std::get_if<LogicalClause>(&child.node);
    // `+(+a +b) +c` becomes `+a +b +c`, but `+(a b) +c` stays nested: lifted Should entries would
    // no longer require a or b to match. An empty inner clause passes the test too and adds
    // nothing.
    if (inner != nullptr && entry.occur != Occur::MustNot && all_entries_carry(*inner, entry.occur)) {
      for (auto& e : inner->entries) out.entries.push_back(std::move(e));
    } else {
      out.entries.push_back({entry.occur, std::move(child)});
    }
  }
  return LogicalAst{std::move(out)};
}

std::optional<LogicalAst> trim_ast(const LogicalAst& ast) {
  const auto* clause = std::get_if<LogicalClause>(&ast.node);
  if (clause == nullptr) return ast;
  LogicalClause out;
  for (const auto& entry : clause->entries) {
    // A child that trims to nothing takes its entry with it, whatever the role, so clauses holding
    // only empty clauses vanish level by level.
    if (auto child = trim_ast(entry.ast)) out.entries.push_back({entry.occur, std::move(*child)});
  }
  if (out.entries.empty()) return std::nullopt;
  return LogicalAst{std::move(out)};
}

}  // namespace teralith::query
