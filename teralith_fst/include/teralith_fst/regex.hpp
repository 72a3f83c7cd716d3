// Regex: a regular expression compiled into a deterministic automaton over bytes, used to
// select the terms of a dictionary whose whole byte string matches the pattern.
//
// Construction: the pattern is parsed (syntax below), compiled into a small instruction
// program under a size limit (24 bytes per instruction), and turned into a DFA of at most
// 1,000 states by subset construction. Every DFA state carries a full 256-entry table, so
// running it costs one look-up per key byte.
//
// Syntax (Unicode-aware, the usual Perl-like one): literals and escapes of punctuation;
// \a \f \t \n \r \v; \xHH, \x{H…}, \uHHHH, \u{H…}, \UHHHHHHHH, \U{H…}; the dot (any
// character but \n unless the s flag is on); classes [...] with ranges, negation, nested
// classes, the set operations && -- ~~ and [:ascii:]-style names; \d \s \w (Unicode: digits,
// white space, word characters) and their negations; \pN, \p{Name}, \P…; groups (…), (?:…),
// (?P<name>…), (?<name>…); flags i m s U x u as (?flags) and (?flags:…); alternation |;
// repetition * + ? {n} {n,} {n,m}. Refused at compile time: non-greedy repetition, every
// anchor and word boundary (^ $ \A \z \b \B \< \>), and byte classes (which only the
// (?-u) flag produces). A class that can match no character at all matches nothing.
//
// Thread safety: an immutable value once built; any number of streams may run one.

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "teralith_fst/automaton.hpp"

namespace teralith::fst {

namespace regex {

class Error {
 public:
  enum class Kind : uint8_t { Syntax, CompiledTooBig, TooManyStates, NoLazy, NoEmpty, NoBytes };

  static Error syntax(std::string text) { return Error(Kind::Syntax, std::move(text), 0); }
  static Error compiled_too_big(uint64_t limit) { return Error(Kind::CompiledTooBig, {}, limit); }
  static Error too_many_states(uint64_t limit) { return Error(Kind::TooManyStates, {}, limit); }
  static Error no_lazy() { return Error(Kind::NoLazy, {}, 0); }
  static Error no_empty() { return Error(Kind::NoEmpty, {}, 0); }
  static Error no_bytes() { return Error(Kind::NoBytes, {}, 0); }

  Kind kind() const { return kind_; }
  uint64_t limit() const { return limit_; }
  std::string display() const;

 private:
  Error(Kind kind, std::string text, uint64_t limit) : kind_(kind), text_(std::move(text)), limit_(limit) {}
  Kind kind_;
  std::string text_;
  uint64_t limit_;
};

struct Inst {
  enum class Op : uint8_t { Match, Jump, Split, Range };
  Op op = Op::Match;
  uint32_t x = 0;  // Jump: target; Split: first
  uint32_t y = 0;  // Split: second
  uint8_t lo = 0;  // Range: low and high byte, inclusive
  uint8_t hi = 0;

  static Inst match() { return {}; }
  static Inst jump(uint32_t to) { return {Op::Jump, to, 0, 0, 0}; }
  static Inst split(uint32_t a, uint32_t b) { return {Op::Split, a, b, 0, 0}; }
  static Inst range(uint8_t lo, uint8_t hi) { return {Op::Range, 0, 0, lo, hi}; }
  // "Match", "JUMP 3", "SPLIT 1, 4", "RANGE 61-7A".
  std::string debug() const;
  friend bool operator==(const Inst&, const Inst&) = default;
};

inline constexpr uint32_t kNoState = ~uint32_t{0};
inline constexpr size_t kMaxDfaStates = 1000;
inline constexpr size_t kInstSize = 24;

struct DfaState {
  std::vector<uint32_t> insts;  // the Range and Match instructions of its set, in set order
  bool is_match = false;
  std::array<uint32_t, 256> next;  // kNoState: the dead state
};

struct Dfa {
  std::vector<Inst> insts;
  std::vector<DfaState> states;  // state 0 is the start
  std::string debug() const;
};

}  // namespace regex

class Regex final : public Automaton {
 public:
  // The query layer passes a size limit of 10,485,760 bytes.
  static std::expected<Regex, regex::Error> with_size_limit(size_t size_limit, std::string_view pattern);

  // Automaton states are DFA state numbers; kDead (none) is the dead state.
  static constexpr State kDead = ~State{0};
  State start() const override { return 0; }
  bool is_match(State s) const override { return s != kDead && dfa_.states[s].is_match; }
  bool may_match(State s) const override { return s != kDead; }
  State accept(State s, uint8_t byte) const override {
    if (s == kDead) return kDead;
    const uint32_t n = dfa_.states[s].next[byte];
    return n == regex::kNoState ? kDead : n;
  }

  const std::string& pattern() const { return original_; }
  const regex::Dfa& dfa() const { return dfa_; }
  // "Regex(\"pattern\")" and a line break, then the DFA's instructions and states.
  std::string debug() const;

 private:
  Regex(std::string original, regex::Dfa dfa) : original_(std::move(original)), dfa_(std::move(dfa)) {}
  std::string original_;
  regex::Dfa dfa_;
};

}  // namespace teralith::fst
