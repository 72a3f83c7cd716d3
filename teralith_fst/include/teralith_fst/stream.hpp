// Ordered streams over the keys of an FST, bounded below and above and filtered by an
// automaton.
//
// A stream walks the transducer depth first, transitions in increasing input order, so
// keys come out in increasing byte order, each at most once, each with its output. It
// carries the automaton state along each path and abandons a path whose state cannot
// match any more; an upper bound ends the stream at the first key past it.
//
// Thread safety: a stream is used by one thread at a time; any number of streams may
// read the same FST at once.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "teralith_fst/automaton.hpp"
#include "teralith_fst/error.hpp"
#include "teralith_fst/fst.hpp"

namespace teralith::fst {

// One end of a key range. Keys compare bytewise, a proper prefix before its extensions.
class Bound {
 public:
  enum class Kind : uint8_t { Unbounded, Included, Excluded };

  static Bound unbounded() { return Bound(Kind::Unbounded, {}); }
  static Bound included(std::span<const uint8_t> key) { return Bound(Kind::Included, key); }
  static Bound excluded(std::span<const uint8_t> key) { return Bound(Kind::Excluded, key); }

  Kind kind() const { return kind_; }
  const std::vector<uint8_t>& key() const { return key_; }
  bool is_unbounded() const { return kind_ == Kind::Unbounded; }
  // As an upper bound: whether `key` lies above it.
  bool exceeded_by(std::span<const uint8_t> key) const;

 private:
  Bound(Kind kind, std::span<const uint8_t> key) : kind_(kind), key_(key.begin(), key.end()) {}
  Kind kind_;
  std::vector<uint8_t> key_;
};

// One key of a stream; `key` stays valid until the stream's next step.
struct StreamItem {
  std::span<const uint8_t> key;
  uint64_t output;
};

class Streamer {
 public:
  virtual ~Streamer() = default;
  // The next key, or none once the stream is exhausted (and from then on).
  virtual Result<std::optional<StreamItem>> next() = 0;
};

class FstStream final : public Streamer {
 public:
  // Positions the stream before the first key in range that the automaton accepts.
  // A null automaton accepts everything.
  static Result<FstStream> open(Fst fst, std::shared_ptr<const Automaton> automaton, Bound lower,
                                Bound upper);
  static Result<FstStream> open(Fst fst, Bound lower = Bound::unbounded(),
                                Bound upper = Bound::unbounded()) {
    return open(std::move(fst), nullptr, std::move(lower), std::move(upper));
  }

  Result<std::optional<StreamItem>> next() override;

 private:
  // How the key up to a frame's node compares with the upper bound: already below it (any
  // extension is in range), or equal to the bound's first bytes (the next byte decides).
  enum class UpperCmp : uint8_t { Below, EqualPrefix };

  struct Frame {
    FstNode node;
    size_t trans = 0;
    uint64_t out = 0;
    Automaton::State state = 0;
    UpperCmp upper = UpperCmp::Below;
  };

  FstStream(Fst fst, std::shared_ptr<const Automaton> automaton, Bound upper);
  Result<void> seek_lower(const Bound& lower);
  // Where a key of `depth` bytes ending in `byte` stands against the upper bound, given
  // where its first depth bytes stood: none when it lies above the bound.
  std::optional<UpperCmp> upper_after(UpperCmp before, size_t depth, uint8_t byte) const;
  UpperCmp upper_at_root() const { return upper_.is_unbounded() ? UpperCmp::Below : UpperCmp::EqualPrefix; }

  Fst fst_;
  std::shared_ptr<const Automaton> automaton_;
  // No automaton: every state matches, and the per-step calls are skipped.
  bool match_all_ = false;
  std::vector<uint8_t> key_;
  std::optional<uint64_t> empty_output_;
  Bound upper_;
  std::vector<Frame> stack_;
};

}  // namespace teralith::fst
