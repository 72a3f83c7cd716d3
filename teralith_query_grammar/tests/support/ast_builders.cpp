/*
 * Renders a query tree as one line of text, so that a failed comparison can be read. debug_string
 * recurses through clauses and boosts and passes each leaf to leaf_text, which adds the field and
 * the bounds. The text serves messages only, and equality never depends on it.
 */
#include "support/ast_builders.hpp"

#include <sstream>

#include "overloaded.hpp"

namespace teralith::query_grammar::testing {

namespace {

// An absent field prints nothing and an empty one prints a lone colon, so the two can be told
// apart.
std::string field_text(const std::optional<std::string>& f) { return f ? *f + ":" : ""; }

std::string bound_text(const UserInputBound& b) {
  return std::visit(Overloaded{
                        [](const BoundInclusive& v) { return "Incl(" + v.value + ")"; },
                        [](const BoundExclusive& v) { return "Excl(" + v.value + ")"; },
                        [](const BoundUnbounded&) { return std::string("Unbounded"); },
                    },
                    b);
}

std::string leaf_text(const UserInputLeaf& leaf) {
  return std::visit(Overloaded{
      [](const UserInputLiteral& l) {
        std::ostringstream os;
        // The delimiter appears as its number and the prefix flag as 0 or 1.
        os << field_text(l.field_name) << "Lit(" << l.phrase << " delim="
           << static_cast<int>(l.delimiter) << " slop=" << l.slop << " prefix=" << l.prefix << ")";
        return os.str();
      },
      [](const LeafAll&) { return std::string("All"); },
      [](const LeafRange& r) {
        return field_text(r.field) + "Range(" + bound_text(r.lower) + ", " + bound_text(r.upper) + ")";
      },
      [](const LeafSet& s) {
        std::string out = field_text(s.field) + "Set[";
        // The angle brackets show where elements end: <a b> is one element, <a><b> are two.
        for (const auto& e : s.elements) out += "<" + e + ">";
        return out + "]";
      },
      [](const LeafExists& e) { return "Exists(" + e.field + ")"; },
      [](const LeafRegex& r) { return field_text(r.field) + "Regex(" + r.pattern + ")"; },
  }, leaf);
}

}  // namespace

// A clause with a single roleless star gives Clause[(none, All)].
std::string debug_string(const UserInputAst& ast) {
  return std::visit(Overloaded{
      [](const Clause& c) {
        std::string out = "Clause[";
        for (const auto& e : c.entries) {
          out += "(" + std::string(e.occur ? debug_text(*e.occur) : "none") + ", " +
                 debug_string(e.ast) + ")";
        }
        return out + "]";
      },
      [](const UserInputLeaf& l) { return leaf_text(l); },
      [](const Boost& b) {
        std::ostringstream os;
        // The stream keeps six significant digits, so the factors 2 and 2.0000001 print alike
        // although their trees differ.
        os << "Boost(" << debug_string(*b.inner) << ", " << b.factor << ")";
        return os.str();
      },
  }, ast.node);
}

}  // namespace teralith::query_grammar::testing
