/*
 * Ties the stages of building a regex together and renders its errors and automaton as text. A
 * pattern is parsed into a syntax tree, compiled into a linear program and expanded into a DFA,
 * and a failing stage ends the chain with its error. The debug output lists the program first and
 * then the DFA states, which refer to instructions by their index in that program.
 */
#include "teralith_fst/regex.hpp"

#include <cstdio>

#include "regex/compile.hpp"
#include "regex/parser.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"

namespace teralith::fst {

namespace regex {

std::string Error::display() const {
  switch (kind_) {
    case Kind::Syntax: return text_;
    // limit_ is a number of bytes here and a number of states in the next case.
    case Kind::CompiledTooBig: return "Compiled regex exceeds size limit of " + std::to_string(limit_) + " bytes";
    case Kind::TooManyStates: return "Compiled regex exceeds size limit of " + std::to_string(limit_) + " states";
    case Kind::NoLazy: return "Lazy reptition operators such as '+?' are not allowed.";
    case Kind::NoEmpty: return "Empty match operators are not allowed (hopefully temporary).";
    case Kind::NoBytes: return "Byte literals are not allowed.";
  }
  return {};
}

std::string Inst::debug() const {
  char buf[32];
  switch (op) {
    // Match returns at once because it writes nothing to buf. The longest text, a Split with two
    // ten-digit targets, takes 28 characters and fits.
    case Op::Match: return "Match";
    case Op::Jump: std::snprintf(buf, sizeof buf, "JUMP %u", x); break;
    case Op::Split: std::snprintf(buf, sizeof buf, "SPLIT %u, %u", x, y); break;
    case Op::Range: std::snprintf(buf, sizeof buf, "RANGE %X-%X", lo, hi); break;
  }
  return buf;
}

std::string Dfa::debug() const {
  std::string out;
  char buf[64];
  for (size_t i = 0; i < insts.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%03zu ", i);
    out += buf + insts[i].debug() + "\n";
  }
  out += "------------\n";
  for (size_t s = 0; s < states.size(); ++s) {
    // A matching state is marked with a star, so state 0 with instructions 0 and 3 prints as "000*
    // [0, 3]".
    std::snprintf(buf, sizeof buf, "%03zu%s[", s, states[s].is_match ? "* " : "  ");
    out += buf;
    for (size_t i = 0; i < states[s].insts.size(); ++i) {
      if (i) out += ", ";
      out += std::to_string(states[s].insts[i]);
    }
    out += "]\n";
    for (int b = 0; b < 256; ++b) {
      const uint32_t n = states[s].next[static_cast<size_t>(b)];
      // Bytes that lead nowhere are left out, otherwise each state would print 256 lines.
      if (n == kNoState) continue;
      std::snprintf(buf, sizeof buf, "%03zu   %X => %u\n", s, b, n);
      out += buf;
    }
  }
  return out;
}

}  // namespace regex

std::expected<Regex, regex::Error> Regex::with_size_limit(size_t size_limit, std::string_view pattern) {
  auto hir = regex::parse_regex(pattern);
  // The parser reports a plain string, so it is wrapped here; the later stages already return
  // regex::Error.
  if (!hir) return std::unexpected(regex::Error::syntax(std::move(hir.error())));
  // size_limit bounds the program only; the number of DFA states has its own fixed limit in
  // build_dfa.
  auto program = FW_TRY(regex::compile_program(*hir, size_limit));
  auto dfa = FW_TRY(regex::build_dfa(std::move(program)));
  return Regex(std::string(pattern), std::move(dfa));
}

std::string Regex::debug() const {
  return "Regex(" + common::debug_quoted(original_) + ")\n" + dfa_.debug();
}

}  // namespace teralith::fst
