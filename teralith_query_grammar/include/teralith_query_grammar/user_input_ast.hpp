// The syntax tree of a user's query, before anything is known about the index: fields
// are plain names, values plain texts, and a clause entry's role may still be absent
// (the query parser resolves it with its default conjunction).
//
// Every node owns its children and its texts, so a tree is a plain value: copied
// deeply, compared, moved between threads.
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace teralith::query_grammar {

enum class Occur : uint8_t { Should, Must, MustNot };

// "Should", "Must" or "MustNot".
const char* debug_text(Occur occur);

enum class Delimiter : uint8_t { SingleQuotes, DoubleQuotes, None };

struct UserInputLiteral {
  std::optional<std::string> field_name;
  std::string phrase;
  Delimiter delimiter = Delimiter::None;
  uint32_t slop = 0;
  bool prefix = false;

  friend bool operator==(const UserInputLiteral&, const UserInputLiteral&) = default;
};

struct BoundInclusive {
  std::string value;
  friend bool operator==(const BoundInclusive&, const BoundInclusive&) = default;
};
struct BoundExclusive {
  std::string value;
  friend bool operator==(const BoundExclusive&, const BoundExclusive&) = default;
};
struct BoundUnbounded {
  friend bool operator==(const BoundUnbounded&, const BoundUnbounded&) = default;
};
using UserInputBound = std::variant<BoundInclusive, BoundExclusive, BoundUnbounded>;

struct LeafAll {
  friend bool operator==(const LeafAll&, const LeafAll&) = default;
};
struct LeafRange {
  std::optional<std::string> field;
  UserInputBound lower;
  UserInputBound upper;
  friend bool operator==(const LeafRange&, const LeafRange&) = default;
};
struct LeafSet {
  std::optional<std::string> field;
  std::vector<std::string> elements;
  friend bool operator==(const LeafSet&, const LeafSet&) = default;
};
struct LeafExists {
  std::string field;
  friend bool operator==(const LeafExists&, const LeafExists&) = default;
};
struct LeafRegex {
  std::optional<std::string> field;
  std::string pattern;
  friend bool operator==(const LeafRegex&, const LeafRegex&) = default;
};

using UserInputLeaf =
    std::variant<UserInputLiteral, LeafAll, LeafRange, LeafSet, LeafExists, LeafRegex>;

struct UserInputAst;

// One entry of a clause: its role (absent when none was written or implied) and its tree.
struct ClauseEntry;

struct Clause {
  std::vector<ClauseEntry> entries;  // empty for the empty query
};

// A tree scaled by a factor. The grammar makes one only for factors that differ from 1
// by more than 2^-52; the factor is never negative and may be infinite.
struct Boost {
  Boost(UserInputAst inner, double factor);
  Boost(const Boost& other);
  Boost(Boost&&) noexcept = default;
  Boost& operator=(const Boost& other);
  Boost& operator=(Boost&&) noexcept = default;
  ~Boost();

  std::unique_ptr<UserInputAst> inner;  // never null
  double factor;
};

struct UserInputAst {
  std::variant<Clause, UserInputLeaf, Boost> node;
};

struct ClauseEntry {
  std::optional<Occur> occur;
  UserInputAst ast;
};

// Same variant and every field equal; boost factors are equal when numerically equal or
// both NaN. Lists compare in order.
bool operator==(const UserInputAst& a, const UserInputAst& b);
bool operator==(const ClauseEntry& a, const ClauseEntry& b);
bool operator==(const Clause& a, const Clause& b);
bool operator==(const Boost& a, const Boost& b);

// A hash that agrees with the equality above.
size_t hash_value(const UserInputAst& ast);
size_t hash_value(const ClauseEntry& entry);

// The field written before a leaf (field:value). Fails (nullopt) only for an existence
// leaf without a field, which has no meaning.
std::optional<UserInputLeaf> assign_field(UserInputLeaf leaf, std::optional<std::string> field);

// The field written before a group (field:( ... )), given to every leaf of the group that
// has none; a lone "*" in the group becomes an existence test of the field.
UserInputAst apply_group_field(UserInputAst ast, const std::string& field);

inline UserInputAst make_leaf(UserInputLeaf leaf) { return UserInputAst{std::move(leaf)}; }
UserInputAst make_boost(UserInputAst inner, double factor);

}  // namespace teralith::query_grammar
