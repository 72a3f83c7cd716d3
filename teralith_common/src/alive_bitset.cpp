/*
 * Keeps a read-only bit set of alive documents together with their count, which is taken once by
 * count_ones when the object is built. Sets come from stored bytes, from a list of deletions or
 * from intersecting two others.
 */
#include "teralith_common/alive_bitset.hpp"
#include "teralith_common/try.hpp"

namespace teralith::common {

AliveBitSet::AliveBitSet(ReadOnlyBitSet bitset) : bitset_(std::move(bitset)), num_alive_docs_(bitset_.count_ones()) {}

IoResult<AliveBitSet> AliveBitSet::open(heldbytes::HeldBytes bytes) {
  auto bitset = FW_TRY(ReadOnlyBitSet::open(std::move(bytes)));
  return AliveBitSet(std::move(bitset));
}

AliveBitSet AliveBitSet::from_deleted_docs(std::span<const uint32_t> deleted, uint32_t max_doc) {
  BitSet alive = BitSet::with_max_value_and_full(max_doc);
  // An id listed twice does no harm, because remove lowers the count only for a bit still set.
  for (uint32_t doc : deleted) alive.remove(doc);
  VecWriter out;
  (void)alive.serialize(out);  // writing to memory cannot fail
  return AliveBitSet(ReadOnlyBitSet::open(heldbytes::HeldBytes(out.take())).value());
}

AliveBitSet intersect_alive_bitsets(AliveBitSet left, AliveBitSet right) {
  assert_equal_u64(left.bitset().max_value(), right.bitset().max_value());
  return AliveBitSet(intersect_bitsets(left.bitset(), right.bitset()));
}

IoResult<void> write_alive_bitset(const BitSet& alive, Write& writer) { return alive.serialize(writer); }

}  // namespace teralith::common
