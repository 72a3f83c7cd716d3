/*
 * Turns a regex syntax tree into a flat list of instructions addressed by index. The code of each
 * node continues, on success, at the instruction right after it, so sequences are joined simply by
 * emitting one node after another. Branches are pushed with dummy targets and patched once the
 * code they skip has been emitted. The size is tested after each node, which stops large counted
 * repetitions early.
 */
#include "regex/compile.hpp"

#include "regex/utf8_sequences.hpp"
#include "teralith_common/try.hpp"

namespace teralith::fst::regex {
namespace {

class Compiler {
 public:
  explicit Compiler(size_t size_limit) : size_limit_(size_limit) {}

  std::expected<void, Error> compile(const Hir& hir) {
    FW_TRY(compile_node(hir));
    return check_size();
  }

  // Moves the program out, so the compiler is finished after this call.
  std::vector<Inst> take() { return std::move(insts_); }
  void push(Inst inst) { insts_.push_back(inst); }

 private:
  uint32_t pc() const { return static_cast<uint32_t>(insts_.size()); }

  std::expected<void, Error> check_size() const {
    // If kInstSize is 24, a limit of 240 admits 10 instructions, and the 11th, at 264 bytes, is
    // refused.
    if (insts_.size() * kInstSize > size_limit_) return std::unexpected(Error::compiled_too_big(size_limit_));
    return {};
  }

  // Alternatives 0..n-1: each but the last behind a Split, each but the last followed by
  // a Jump past the whole alternation.
  template <class F>
  std::expected<void, Error> alternation(size_t n, F&& compile_alternative) {
    if (n == 0) return {};
    std::vector<uint32_t> jumps;
    for (size_t i = 0; i + 1 < n; ++i) {
      const uint32_t split = pc();
      push(Inst::split(0, 0));
      FW_TRY(compile_alternative(i));
      FW_TRY(check_size());
      jumps.push_back(pc());
      push(Inst::jump(0));
      // For a|b|c the result is 0 Split 1,3; 1 a; 2 Jump 7; 3 Split 4,6; 4 b; 5 Jump 7; 6 c. The
      // Split is patched by index because pushes may move the vector's storage.
      insts_[split] = Inst::split(split + 1, pc());
    }
    FW_TRY(compile_alternative(n - 1));
    FW_TRY(check_size());
    for (uint32_t j : jumps) insts_[j] = Inst::jump(pc());
    return {};
  }

  std::expected<void, Error> compile_class(const std::vector<ScalarRange>& ranges) {
    if (ranges.empty()) {
      // A class without characters matches nothing: a range no byte falls into.
      push(Inst::range(1, 0));
      return {};
    }
    // The outer alternation runs over the character ranges, the inner one over the UTF-8 byte
    // sequences that cover one range. Each sequence becomes one Range per byte position.
    return alternation(ranges.size(), [&](size_t i) -> std::expected<void, Error> {
      const auto seqs = utf8_sequences(ranges[i].start, ranges[i].end);
      return alternation(seqs.size(), [&](size_t k) -> std::expected<void, Error> {
        for (uint8_t b = 0; b < seqs[k].len; ++b) push(Inst::range(seqs[k].ranges[b].lo, seqs[k].ranges[b].hi));
        return {};
      });
    });
  }

  std::expected<void, Error> compile_repetition(const Hir& rep) {
    if (!rep.greedy) return std::unexpected(Error::no_lazy());
    const Hir& sub = rep.subs[0];
    // The required copies come first, then either a loop or the optional copies. For a{2,4} this
    // gives 0 a; 1 a; 2 Split 3,6; 3 a; 4 Split 5,6; 5 a.
    for (uint32_t i = 0; i < rep.min; ++i) {
      const size_t before = insts_.size();
      FW_TRY(compile(sub));
      // A sub-node without instructions gives none on every copy.
      if (insts_.size() == before) break;
    }
    if (!rep.max) {
      const uint32_t split = pc();
      push(Inst::split(0, 0));
      FW_TRY(compile(sub));
      const uint32_t jump = pc();
      push(Inst::jump(split));
      // For a+ the program is 0 a; 1 Split 2,4; 2 a; 3 Jump 1. The Jump returns to the Split,
      // which decides again.
      insts_[split] = Inst::split(split + 1, jump + 1);
      return {};
    }
    std::vector<uint32_t> splits;
    for (uint32_t i = rep.min; i < *rep.max; ++i) {
      splits.push_back(pc());
      push(Inst::split(0, 0));
      FW_TRY(compile(sub));
    }
    // Each optional copy may be the last, so every Split leaves to the same place behind the final
    // copy.
    for (uint32_t s : splits) insts_[s] = Inst::split(s + 1, pc());
    return {};
  }

  std::expected<void, Error> compile_node(const Hir& hir) {
    switch (hir.kind) {
      case Hir::Kind::Empty:
        return {};
      case Hir::Kind::Literal:
        for (unsigned char b : hir.bytes) push(Inst::range(b, b));
        return {};
      case Hir::Kind::Class:
        return compile_class(hir.ranges);
      case Hir::Kind::ByteClass:
        return std::unexpected(Error::no_bytes());
      case Hir::Kind::Look:
        return std::unexpected(Error::no_empty());
      case Hir::Kind::Repetition:
        return compile_repetition(hir);
      case Hir::Kind::Group:
        return compile(hir.subs[0]);
      case Hir::Kind::Concat:
        for (const auto& sub : hir.subs) {
          // Sub-nodes go through compile rather than compile_node so that the size is tested after
          // each of them.
          FW_TRY(compile(sub));
        }
        return {};
      case Hir::Kind::Alternation:
        return alternation(hir.subs.size(), [&](size_t i) { return compile(hir.subs[i]); });
    }
    return {};
  }

  std::vector<Inst> insts_;
  size_t size_limit_;
};

}  // namespace

std::expected<std::vector<Inst>, Error> compile_program(const Hir& hir, size_t size_limit) {
  Compiler c(size_limit);
  FW_TRY(c.compile(hir));
  // Match has to come last: the tree's code falls through, or jumps, to the index just behind it.
  c.push(Inst::match());
  return c.take();
}

}  // namespace teralith::fst::regex
