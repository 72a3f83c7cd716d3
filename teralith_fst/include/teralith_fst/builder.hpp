// FstBuilder: writes a transducer (fst.hpp, node.hpp) while its keys arrive.
//
// Keys must come in strictly increasing byte order (a proper prefix first). Only the
// path of the last key is held as unfinished nodes; every node that can no longer change
// is written at once, and a node equal to one of the 20,000 most recently written ones
// (10,000 buckets of 2, least recently used evicted) is shared instead of written again.
// Outputs are pushed towards the root: a transition keeps the common part (the minimum)
// of the outputs of the keys below it.
//
// Node forms written: the next-target form for a single zero-output transition to the
// node written just before; the single form for any other single transition of a
// non-final node; the general form otherwise, with a 256-byte input index above 32
// transitions. A final node without transitions and output 0 is the final leaf (address
// 0) and is never written.
//
// Errors: an order violation leaves the builder unchanged and usable; a sink error leaves
// it half-written, and it must then be abandoned.
//
// Thread safety: one thread at a time.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "teralith_common/write.hpp"
#include "teralith_fst/error.hpp"
#include "teralith_fst/node.hpp"

namespace teralith::fst {

class FstBuilder {
 public:
  // Writes the 16-byte header (version FST_API_VERSION, then `ty`) to the sink.
  static Result<FstBuilder> create(std::unique_ptr<common::Write> sink, uint64_t ty = 0);

  FstBuilder(FstBuilder&&) noexcept;
  FstBuilder& operator=(FstBuilder&&) noexcept;
  ~FstBuilder();

  Result<void> insert(std::span<const uint8_t> key, uint64_t output);
  Result<void> insert(std::string_view key, uint64_t output) {
    return insert(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()), output);
  }

  // Writes the remaining nodes, the root, the key count and the root address, flushes
  // the sink and hands it back. The builder must not be used afterwards.
  Result<std::unique_ptr<common::Write>> finish();

  uint64_t len() const;
  uint64_t bytes_written() const;

 private:
  struct Impl;
  explicit FstBuilder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace teralith::fst
