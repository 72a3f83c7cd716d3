// Fst: a finite-state transducer from byte-string keys to u64 outputs, read in place from
// its bytes. Map: the same bytes with the outputs read as values.
//
// Byte layout (little-endian):
//   0       u64  version (the builder writes FST_API_VERSION = 2; 1 and 2 are read)
//   8       u64  type, a tag chosen by whoever built it (the engine writes 0)
//   16      ...  the nodes, children before parents (see node.hpp)
//   len-16  u64  number of keys
//   len-8   u64  root address (0: the root is the final leaf; only in a 32-byte FST)
//
// A key's output is the sum of the outputs of the transitions on its path plus the final
// output of the node it ends in.
//
// Opening checks only the header and trailer; nodes are decoded when reached, each one
// checked (node.hpp), so damaged bytes give raw::Error::corrupt from the operation that
// reaches them, never a read outside the buffer.
//
// Thread safety: an opened Fst is immutable; any number of threads may use it. Copies
// share the bytes.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_fst/error.hpp"
#include "teralith_fst/node.hpp"

namespace teralith::fst {

struct FstMeta {
  uint64_t version = 0;
  uint64_t root_addr = 0;
  uint64_t ty = 0;
  uint64_t len = 0;  // number of keys
};

class Fst {
 public:
  static Result<Fst> open(heldbytes::HeldBytes bytes);
  static Result<Fst> open(std::vector<uint8_t> bytes);

  const FstMeta& meta() const { return meta_; }
  uint64_t len() const { return meta_.len; }
  uint64_t root_addr() const { return meta_.root_addr; }
  const heldbytes::HeldBytes& as_bytes() const { return bytes_; }
  std::span<const uint8_t> data() const { return bytes_.as_span(); }

  // The key's output; none when the key is absent. Allocates nothing.
  Result<std::optional<uint64_t>> get(std::span<const uint8_t> key) const;
  Result<std::optional<uint64_t>> get(std::string_view key) const {
    return get(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  }

  // The node at an address (0: the final leaf).
  Result<FstNode> node_at(uint64_t addr) const;
  Result<FstNode> root_node() const { return node_at(meta_.root_addr); }
  // The output of the empty key, or none.
  Result<std::optional<uint64_t>> empty_final_output() const;

 private:
  Fst(heldbytes::HeldBytes bytes, FstMeta meta) : bytes_(std::move(bytes)), meta_(meta) {}
  heldbytes::HeldBytes bytes_;
  FstMeta meta_;
};

class Map {
 public:
  static Result<Map> from_bytes(std::vector<uint8_t> bytes);
  static Result<Map> open(heldbytes::HeldBytes bytes);
  explicit Map(Fst fst) : fst_(std::move(fst)) {}

  const Fst& as_fst() const { return fst_; }
  uint64_t len() const { return fst_.len(); }
  Result<std::optional<uint64_t>> get(std::span<const uint8_t> key) const { return fst_.get(key); }
  Result<std::optional<uint64_t>> get(std::string_view key) const { return fst_.get(key); }

 private:
  Fst fst_;
};

}  // namespace teralith::fst
