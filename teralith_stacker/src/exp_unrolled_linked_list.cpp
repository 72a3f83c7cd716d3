/*
 * Keeps a growing byte string as a chain of arena blocks, each ending in a 4-byte link to the
 * next. Appending fills the tail block and opens another only while bytes remain; reading walks
 * from the head and cuts the last block to its used part. A list needs the same arena in every
 * call, since its head and tail are addresses there.
 */
#include "teralith_stacker/exp_unrolled_linked_list.hpp"

#include <limits>
#include <string>

#include "heldbytes/panic.hpp"

namespace teralith::stacker {
namespace {

std::string debug_optional(Addr addr) { return addr.is_null() ? "None" : "Some(" + addr.debug() + ")"; }

}  // namespace

void ExpUnrolledLinkedList::open_block(MemoryArena& arena) {
  if (block_num_ == std::numeric_limits<uint32_t>::max()) {
    heldbytes::panic("ExpUnrolledLinkedList block count overflow - exceeded 4 billion blocks");
  }
  ++block_num_;
  const uint32_t cap = block_size(block_num_);
  // The 4 extra bytes hold the link and are left out of remaining_cap_, so data never overwrites
  // them.
  const Addr block = arena.allocate_space(cap + 4);
  if (head().is_null()) {
    head_ = block.as_u32();
  } else {
    // The tail of a full block is its link field.
    arena.write<uint32_t>(tail(), block.as_u32());
  }
  tail_ = block.as_u32();
  remaining_cap_ = static_cast<uint16_t>(cap);
}

void ExpUnrolledLinkedList::append_across_blocks(std::span<const uint8_t> bytes, MemoryArena& arena) {
  while (!bytes.empty()) {
    // Waiting for a further byte means a list that exactly fills its block keeps tail_ on the link
    // field.
    if (remaining_cap_ == 0) open_block(arena);
    const size_t n = std::min<size_t>(remaining_cap_, bytes.size());
    arena.write_bytes(tail(), bytes.first(n));
    tail_ = tail().offset(static_cast<uint32_t>(n)).as_u32();
    remaining_cap_ = static_cast<uint16_t>(remaining_cap_ - n);
    bytes = bytes.subspan(n);
  }
}

ExpUnrolledLinkedList::BlockReader ExpUnrolledLinkedList::blocks(const MemoryArena& arena) const {
  if (head().is_null()) return BlockReader(arena, head(), 0, 0);
  const uint32_t cap = block_size(block_num_);
  if (remaining_cap_ > cap) {
    heldbytes::panic("ExpUnrolledLinkedList metadata corruption detected: remaining_cap (" +
                  std::to_string(remaining_cap_) + ") > block_size (" + std::to_string(cap) +
                  "). This indicates a serious bug, please report! (block_num=" + std::to_string(block_num_) +
                  ", head=" + debug_optional(head()) + ", tail=" + debug_optional(tail()) + ")");
  }
  // Numbering starts at 2: after 30 bytes block_num_ is 5, so 3 blocks, the last holding 32 - 26 =
  // 6 bytes.
  return BlockReader(arena, head(), block_num_ - 2, cap - remaining_cap_);
}

void ExpUnrolledLinkedList::read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const {
  BlockReader reader = blocks(arena);
  while (reader.has_next()) {
    const auto data = reader.next();
    out.insert(out.end(), data.begin(), data.end());
  }
}

}  // namespace teralith::stacker
