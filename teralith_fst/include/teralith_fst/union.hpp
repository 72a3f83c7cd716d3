// The union of several key streams: every key present in at least one input, in
// increasing order, with the (stream number, output) pairs of every input holding it.
//
// Within one key the pairs come in order of increasing output; inputs with equal outputs
// come in no fixed order, so callers that need another order sort the pairs themselves.
//
// Thread safety: one thread at a time.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "teralith_fst/stream.hpp"

namespace teralith::fst {

struct IndexedValue {
  size_t index;
  uint64_t value;
  friend bool operator==(const IndexedValue&, const IndexedValue&) = default;
};

// Valid until the union's next step.
struct UnionItem {
  std::span<const uint8_t> key;
  std::span<const IndexedValue> values;
};

class Union {
 public:
  Result<std::optional<UnionItem>> next();

 private:
  friend class UnionBuilder;
  struct Slot {
    size_t index;
    std::vector<uint8_t> key;
    uint64_t output;
  };

  // Asks the slot's stream for its next key and puts the slot back into the heap, or
  // drops it when the stream is finished.
  Result<void> refill(Slot slot);
  void push(Slot slot);
  Slot pop();

  std::vector<std::unique_ptr<Streamer>> streams_;
  std::vector<Slot> heap_;
  std::vector<IndexedValue> outs_;
  std::optional<Slot> current_;
};

class UnionBuilder {
 public:
  // Appends a stream; its position is its stream number.
  void push(std::unique_ptr<Streamer> stream) { streams_.push_back(std::move(stream)); }
  template <class S>
  void push(S stream) {
    streams_.push_back(std::make_unique<S>(std::move(stream)));
  }
  // Reads each stream's first key, in stream order.
  Result<Union> build() &&;

 private:
  std::vector<std::unique_ptr<Streamer>> streams_;
};

}  // namespace teralith::fst
