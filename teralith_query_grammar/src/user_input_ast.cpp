/*
 * Gives the query tree value semantics: deep copies, equality, hashing, and two ways to put field
 * names on its leaves. The walks recurse through the entries of a Clause and the inner tree of a
 * Boost and end at a leaf. Equality and hashing must change together, because trees that compare
 * equal have to hash alike. assign_field overwrites the field of a single leaf, while
 * apply_group_field descends a whole tree and fills in only the fields that are absent.
 */
#include "teralith_query_grammar/user_input_ast.hpp"

#include <cmath>
#include <functional>

#include "overloaded.hpp"

namespace teralith::query_grammar {

namespace {

// The seed is shifted and the new hash is not, so the order of mixing counts: swapping the
// arguments generally gives another result.
size_t combine(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

size_t hash_text(const std::string& text) { return std::hash<std::string>{}(text); }

// A present field is mixed with seed 1, so an empty name takes another route than an absent one,
// which gives 0.
size_t hash_field(const std::optional<std::string>& field) {
  return field ? combine(1, hash_text(*field)) : 0;
}

// The tags 1 and 2 keep an inclusive "1" apart from an exclusive "1", which equality also tells
// apart.
size_t hash_bound(const UserInputBound& bound) {
  return std::visit(Overloaded{
                        [](const BoundInclusive& b) { return combine(1, hash_text(b.value)); },
                        [](const BoundExclusive& b) { return combine(2, hash_text(b.value)); },
                        [](const BoundUnbounded&) { return size_t{3}; },
                    },
                    bound);
}

size_t hash_leaf(const UserInputLeaf& leaf) {
  const size_t kind = leaf.index();
  return combine(kind, std::visit(Overloaded{
      [](const UserInputLiteral& l) {
        size_t h = combine(hash_field(l.field_name), hash_text(l.phrase));
        h = combine(h, static_cast<size_t>(l.delimiter));
        // The shift frees bit 0 for the prefix flag: slop 2 with a prefix gives 5, without one 4.
        return combine(h, (size_t{l.slop} << 1) | (l.prefix ? 1 : 0));
      },
      [](const LeafAll&) { return size_t{0}; },
      [](const LeafRange& r) {
        return combine(combine(hash_field(r.field), hash_bound(r.lower)), hash_bound(r.upper));
      },
      [](const LeafSet& s) {
        size_t h = hash_field(s.field);
        // Elements are mixed in their stored order, since sets with the same elements in another
        // order are unequal.
        for (const auto& e : s.elements) h = combine(h, hash_text(e));
        return h;
      },
      [](const LeafExists& e) { return hash_text(e.field); },
      [](const LeafRegex& r) { return combine(hash_field(r.field), hash_text(r.pattern)); },
  }, leaf));
}

// Every NaN hashes alike and 0 like -0, as the equality wants.
size_t hash_factor(double factor) {
  if (std::isnan(factor)) return 0x7ff8;
  if (factor == 0.0) return 0;
  return std::hash<double>{}(factor);
}

}  // namespace

const char* debug_text(Occur occur) {
  switch (occur) {
    case Occur::Should: return "Should";
    case Occur::Must: return "Must";
    case Occur::MustNot: return "MustNot";
  }
  // Reached only by a value outside the three enumerators.
  return "?";
}

Boost::Boost(UserInputAst inner_ast, double f)
    : inner(std::make_unique<UserInputAst>(std::move(inner_ast))), factor(f) {}
// Copying the inner tree by value repeats this for nested boosts, so nothing is shared. The source
// must still own a tree, because its pointer is dereferenced.
Boost::Boost(const Boost& other)
    : inner(std::make_unique<UserInputAst>(*other.inner)), factor(other.factor) {}
Boost& Boost::operator=(const Boost& other) {
  if (this != &other) {
    inner = std::make_unique<UserInputAst>(*other.inner);
    factor = other.factor;
  }
  return *this;
}
// Defined here because the unique_ptr needs the complete UserInputAst to delete it, and that type
// itself holds a Boost by value.
Boost::~Boost() = default;

UserInputAst make_boost(UserInputAst inner, double factor) {
  return UserInputAst{Boost(std::move(inner), factor)};
}

bool operator==(const Clause& a, const Clause& b) { return a.entries == b.entries; }

// Compares the trees, not the pointers. NaN counts as equal to NaN, or a tree with such a factor
// would differ from its own copy.
bool operator==(const Boost& a, const Boost& b) {
  const bool same_factor =
      a.factor == b.factor || (std::isnan(a.factor) && std::isnan(b.factor));
  return same_factor && *a.inner == *b.inner;
}

bool operator==(const ClauseEntry& a, const ClauseEntry& b) {
  return a.occur == b.occur && a.ast == b.ast;
}

bool operator==(const UserInputAst& a, const UserInputAst& b) { return a.node == b.node; }

size_t hash_value(const ClauseEntry& entry) {
  // Adding 1 to the role leaves 0 for an entry without one.
  const size_t occur = entry.occur ? static_cast<size_t>(*entry.occur) + 1 : 0;
  return combine(occur, hash_value(entry.ast));
}

size_t hash_value(const UserInputAst& ast) {
  return combine(ast.node.index(), std::visit(Overloaded{
      [](const Clause& c) {
        size_t h = c.entries.size();
        for (const auto& e : c.entries) h = combine(h, hash_value(e));
        return h;
      },
      [](const UserInputLeaf& leaf) { return hash_leaf(leaf); },
      [](const Boost& b) { return combine(hash_value(*b.inner), hash_factor(b.factor)); },
  }, ast.node));
}

// Replaces whatever field the leaf had, and an absent field clears it. In each branch the field is
// written before the leaf is moved, because the visited reference points into that leaf.
std::optional<UserInputLeaf> assign_field(UserInputLeaf leaf, std::optional<std::string> field) {
  std::optional<UserInputLeaf> out;
  std::visit(Overloaded{
      [&](UserInputLiteral& l) { l.field_name = std::move(field); out = std::move(leaf); },
      [&](LeafAll&) { out = std::move(leaf); },
      [&](LeafRange& r) { r.field = std::move(field); out = std::move(leaf); },
      [&](LeafSet& s) { s.field = std::move(field); out = std::move(leaf); },
      [&](LeafRegex& r) { r.field = std::move(field); out = std::move(leaf); },
      [&](LeafExists& e) {
        // An exists leaf cannot do without a name, so an absent field yields no leaf at all.
        if (field) {
          e.field = std::move(*field);
          out = std::move(leaf);
        }
      },
  }, leaf);
  return out;
}

namespace {

void set_if_absent(std::optional<std::string>& slot, const std::string& field) {
  if (!slot) slot = field;
}

UserInputLeaf apply_to_leaf(UserInputLeaf leaf, const std::string& field) {
  // Under a field, "everything" turns into "the field exists". This changes the kind of leaf, so
  // it is settled before the visit that edits leaves in place.
  if (std::holds_alternative<LeafAll>(leaf)) return LeafExists{field};
  std::visit(Overloaded{
      [&](UserInputLiteral& l) { set_if_absent(l.field_name, field); },
      [&](LeafRange& r) { set_if_absent(r.field, field); },
      [&](LeafSet& s) { set_if_absent(s.field, field); },
      [&](LeafRegex& r) { set_if_absent(r.field, field); },
      [](LeafAll&) {},
      [](LeafExists&) {},
  }, leaf);
  return leaf;
}

}  // namespace

// Fields already set win, so when an inner group is given its field first, a later call for the
// outer group leaves it alone. An empty clause comes back unchanged.
UserInputAst apply_group_field(UserInputAst ast, const std::string& field) {
  if (auto* clause = std::get_if<Clause>(&ast.node)) {
    for (auto& entry : clause->entries) entry.ast = apply_group_field(std::move(entry.ast), field);
  } else if (auto* boost = std::get_if<Boost>(&ast.node)) {
    *boost->inner = apply_group_field(std::move(*boost->inner), field);
  } else {
    auto& leaf = std::get<UserInputLeaf>(ast.node);
    leaf = apply_to_leaf(std::move(leaf), field);
  }
  return ast;
}

}  // namespace teralith::query_grammar
