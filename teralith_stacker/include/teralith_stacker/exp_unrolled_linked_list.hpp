// ExpUnrolledLinkedList: a growable byte list inside a MemoryArena, made of blocks of
// growing size, so that the many rare terms of a segment cost a few bytes each and the
// frequent ones need few links.
//
// Header (this record, 14 bytes, packed, stored inside the owner's fixed-size record):
//   0   u32  block_num: number of the current block; 2 while the list has no block
//   4   u32  head: Addr of the first block, null while the list is empty
//   8   u32  tail: Addr where the next byte goes, null while the list is empty
//   12  u16  remaining_cap: bytes still free in the current block (0 when empty)
//
// Blocks in the arena: block number b (from 3 on) holds 2^min(b, 15) data bytes (8, 16,
// 32, ... 32,768, then 32,768 for every later block), followed by 4 bytes that receive
// the u32 LE Addr of the next block when that block is opened.
//
// Thread safety: none; the list and its arena belong to one indexing worker.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "teralith_stacker/addr.hpp"
#include "teralith_stacker/memory_arena.hpp"

namespace teralith::stacker {

class [[gnu::packed]] ExpUnrolledLinkedList {
 public:
  // Data bytes of block number `block_num`.
  static constexpr uint32_t block_size(uint32_t block_num) { return uint32_t{1} << std::min(block_num, 15u); }

  // Writes `bytes` at the tail, opening blocks in `arena` as needed. Stops the program
  // with "ExpUnrolledLinkedList block count overflow - exceeded 4 billion blocks" after
  // 2^32 - 3 blocks (the arena's 4096 pages run out long before).
  [[gnu::always_inline]] void append(std::span<const uint8_t> bytes, MemoryArena& arena) {
    // Most appends are a few bytes that fit in the current block.
    if (bytes.size() <= remaining_cap_ && !bytes.empty()) [[likely]] {
      arena.write_bytes(tail(), bytes);
      tail_ += static_cast<uint32_t>(bytes.size());
      remaining_cap_ = static_cast<uint16_t>(remaining_cap_ - bytes.size());
      return;
    }
    append_across_blocks(bytes, arena);
  }
  // Appends the bytes that `write(out)` writes from `out` on, at most MaxLen, returning
  // the byte after its last. While the current block has MaxLen bytes free (most calls),
  // `write` writes straight into it: no copy through a buffer, no split across blocks.
  template <size_t MaxLen, class Write>
  [[gnu::always_inline]] void append_with(MemoryArena& arena, Write&& write) {
    static_assert(MaxLen > 0 && MaxLen <= 64);
    if (remaining_cap_ >= MaxLen) [[likely]] {
      uint8_t* out = arena.slice_mut(tail(), MaxLen).data();
      const auto n = static_cast<uint32_t>(write(out) - out);
      tail_ += n;
      remaining_cap_ = static_cast<uint16_t>(remaining_cap_ - n);
      return;
    }
    std::array<uint8_t, MaxLen> bytes;
    const auto n = static_cast<size_t>(write(bytes.data()) - bytes.data());
    // Said so that the compiler sees the copy stays inside `bytes`.
    if (n > MaxLen) __builtin_unreachable();
    append(std::span<const uint8_t>(bytes.data(), n), arena);
  }
  // Appends every byte of the list, in order, to `out`.
  // REQUIRES: `arena` is the one the list was written into. A header whose remaining_cap
  // exceeds its block's size stops the program ("ExpUnrolledLinkedList metadata
  // corruption detected: ...").
  void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const;

  // The list's blocks in order, read in place in the arena: a reader that decodes the
  // list needs no copy of it.
  class BlockReader {
   public:
    bool has_next() const { return left_ != 0; }
    // The next block's bytes; empty once every block was returned.
    std::span<const uint8_t> next() {
      if (left_ == 0) return {};
      --left_;
      const uint32_t len = left_ == 0 ? last_len_ : block_size(block_num_);
      const auto data = arena_->slice(block_, len);
      if (left_ != 0) block_ = Addr(arena_->read<uint32_t>(block_.offset(len)));
      ++block_num_;
      return data;
    }

   private:
    friend class ExpUnrolledLinkedList;
    BlockReader(const MemoryArena& arena, Addr head, uint32_t blocks, uint32_t last_len)
        : arena_(&arena), block_(head), left_(blocks), last_len_(last_len) {}

    const MemoryArena* arena_;
    Addr block_;
    uint32_t block_num_ = 3;
    uint32_t left_;
    uint32_t last_len_;
  };
  // REQUIRES and stops as read_to_end does.
  BlockReader blocks(const MemoryArena& arena) const;

  uint32_t block_num() const { return block_num_; }
  Addr head() const { return Addr(head_); }
  Addr tail() const { return Addr(tail_); }
  uint16_t remaining_cap() const { return remaining_cap_; }

 private:
  void append_across_blocks(std::span<const uint8_t> bytes, MemoryArena& arena);
  void open_block(MemoryArena& arena);

  uint32_t block_num_ = 2;
  uint32_t head_ = Addr::null_pointer().as_u32();
  uint32_t tail_ = Addr::null_pointer().as_u32();
  uint16_t remaining_cap_ = 0;
};
static_assert(sizeof(ExpUnrolledLinkedList) == 14);

}  // namespace teralith::stacker
