#pragma once

// Compiles a syntax tree into the instruction program of the regex DFA, refusing what a
// whole-key byte automaton cannot do (non-greedy repetition, anchors, byte classes) and
// programs above the size limit (24 bytes an instruction, tested after every node; the
// closing Match comes after the last test).

#include <cstddef>
#include <expected>
#include <vector>

#include "regex/hir.hpp"
#include "teralith_fst/regex.hpp"

namespace teralith::fst::regex {

std::expected<std::vector<Inst>, Error> compile_program(const Hir& hir, size_t size_limit);

// Subset construction over the program; at most kMaxDfaStates states.
std::expected<Dfa, Error> build_dfa(std::vector<Inst> insts);

}  // namespace teralith::fst::regex
