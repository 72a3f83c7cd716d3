// AliveBitSet: the documents of a segment that are not deleted, read in place from the
// segment's delete file (a serialized bit set, see bitset.hpp, in which a set bit means
// alive).
//
// Thread safety: immutable; read by any number of threads at once.

#pragma once

#include <cstdint>
#include <span>

#include "teralith_common/bitset.hpp"

namespace teralith::common {

class AliveBitSet {
 public:
  // Opens a delete file's body (see ReadOnlyBitSet::open for what is refused).
  static IoResult<AliveBitSet> open(heldbytes::HeldBytes bytes);
  // A set of max_doc documents of which `deleted` are deleted (for building fixtures).
  static AliveBitSet from_deleted_docs(std::span<const uint32_t> deleted, uint32_t max_doc);

  bool is_alive(uint32_t doc) const { return bitset_.contains(doc); }
  bool is_deleted(uint32_t doc) const { return !is_alive(doc); }
  uint64_t num_alive_docs() const { return num_alive_docs_; }
  const ReadOnlyBitSet& bitset() const { return bitset_; }
  ReadOnlyBitSet::Iter iter_alive() const { return bitset_.iter(); }

 private:
  friend AliveBitSet intersect_alive_bitsets(AliveBitSet left, AliveBitSet right);
  explicit AliveBitSet(ReadOnlyBitSet bitset);
  ReadOnlyBitSet bitset_;
  uint64_t num_alive_docs_ = 0;
};

// The documents alive in both. REQUIRES: equal max_values (stops otherwise).
AliveBitSet intersect_alive_bitsets(AliveBitSet left, AliveBitSet right);

// Writes the delete file's body for `alive` (the footer comes from the file's writer).
IoResult<void> write_alive_bitset(const BitSet& alive, Write& writer);

}  // namespace teralith::common
