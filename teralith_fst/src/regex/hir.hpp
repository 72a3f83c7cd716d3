#pragma once

// The syntax tree the regular-expression parser produces and the compiler consumes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace teralith::fst::regex {

struct ScalarRange {
  uint32_t start;
  uint32_t end;  // inclusive
  friend bool operator==(const ScalarRange&, const ScalarRange&) = default;
};

struct Hir {
  enum class Kind : uint8_t {
    Empty,
    Literal,      // `bytes`: the UTF-8 of one or more characters
    Class,        // `ranges`: sorted, disjoint Unicode scalar ranges (none: matches nothing)
    ByteClass,    // a class over raw bytes (refused by the compiler)
    Look,         // an anchor or word boundary (refused by the compiler)
    Repetition,   // `min`, `max`, `greedy`, one sub-node
    Group,        // one sub-node
    Concat,       // sub-nodes in order
    Alternation,  // sub-nodes, tried in order
  };

  Kind kind = Kind::Empty;
  std::string bytes;
  std::vector<ScalarRange> ranges;
  uint32_t min = 0;
  std::optional<uint32_t> max;
  bool greedy = true;
  std::vector<Hir> subs;
  // How deeply groups and repetitions nest inside this node (bounded by the parser).
  uint32_t nest = 0;
};

}  // namespace teralith::fst::regex
