// Turning a sequence of operands into clauses, and the one simplification pass that the
// reader applies to its result.

#include <cassert>
#include <unordered_set>

#include "teralith_query_grammar/query_grammar.hpp"

namespace teralith::query_grammar {

namespace {

using Group = std::vector<ClauseEntry>;

// Picks the role of the operand that opens a group. A following "AND" outranks a preceding "OR":
// in "a OR b AND c", b gets Must, not Should. A written "+" or "-" replaces the implied role.
ClauseEntry first_of_group(Operand op, std::optional<JoinOperator> next_join) {
  std::optional<Occur> implied;
  if (next_join == JoinOperator::And) {
    implied = Occur::Must;
  } else if (op.join == JoinOperator::Or || next_join == JoinOperator::Or) {
    implied = Occur::Should;
  }
  // "a OR -b" keeps the exclusion in a clause of its own, so the entry stays one Should
  // alternative instead of a MustNot beside a.
  if (op.occur == Occur::MustNot && implied == Occur::Should) {
    Clause negated;
    negated.entries.push_back({Occur::MustNot, std::move(op.ast)});
    return {Occur::Should, UserInputAst{std::move(negated)}};
  }
  return {op.occur ? op.occur : implied, std::move(op.ast)};
}

struct EntryHash {
  size_t operator()(const ClauseEntry* e) const { return hash_value(*e); }
};
struct EntryEqual {
  bool operator()(const ClauseEntry* a, const ClauseEntry* b) const { return *a == *b; }
};

}  // namespace

UserInputAst group_operands(std::vector<Operand> operands) {
  assert(operands.size() >= 2);
  std::vector<Group> groups;
  for (size_t k = 0; k < operands.size(); ++k) {
    std::optional<JoinOperator> next;
    if (k + 1 < operands.size()) next = operands[k + 1].join;
    Operand& op = operands[k];
    // Only "AND" extends the current group. "a AND b c" makes the groups {a, b} and {c}, and ends
    // as Should(Must a, Must b) beside c without a role.
    if (op.join == JoinOperator::And && !groups.empty()) {
      groups.back().push_back({op.occur ? op.occur : Occur::Must, std::move(op.ast)});
    } else {
      groups.emplace_back().push_back(first_of_group(std::move(op), next));
    }
  }
  if (groups.size() == 1) return UserInputAst{Clause{std::move(groups.front())}};
  Clause out;
  for (auto& group : groups) {
    if (group.size() == 1) {
      out.entries.push_back(std::move(group.front()));
    } else {
      out.entries.push_back({Occur::Should, UserInputAst{Clause{std::move(group)}}});
    }
  }
  return UserInputAst{std::move(out)};
}

UserInputAst simplify_tree(UserInputAst ast) {
  auto* clause = std::get_if<Clause>(&ast.node);
  if (clause == nullptr) return ast;
  // Children go first, so entries that become equal only once simplified still count as repeats.
  for (auto& entry : clause->entries) entry.ast = simplify_tree(std::move(entry.ast));

  // The set points into the entries and hashes their contents, so nothing may be moved out while
  // it lives; hence the list of indices.
  std::vector<size_t> firsts;
  {
    std::unordered_set<const ClauseEntry*, EntryHash, EntryEqual> seen;
    for (size_t i = 0; i < clause->entries.size(); ++i) {
      if (seen.insert(&clause->entries[i]).second) firsts.push_back(i);
    }
  }
  std::vector<ClauseEntry> kept;
  kept.reserve(firsts.size());
  for (size_t i : firsts) kept.push_back(std::move(clause->entries[i]));
  for (auto& entry : kept) {
    if (entry.occur) continue;
    auto* inner = std::get_if<Clause>(&entry.ast.node);
    if (inner == nullptr || inner->entries.size() != 1) continue;
    // The source sits inside entry, so it goes through a local before the assignment destroys it.
    // "(-a) b" thus becomes MustNot a beside b.
    ClauseEntry lifted = std::move(inner->entries.front());
    entry = std::move(lifted);
  }
  return UserInputAst{Clause{std::move(kept)}};
}

}  // namespace teralith::query_grammar
