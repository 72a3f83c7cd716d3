// MemoryArena: a paged bump allocator for the in-memory index of a segment being built.
//
// Memory comes in pages of 2^20 bytes, zero-filled when created; at most 4096 pages exist
// (4 GiB). Only the last page takes new allocations: a request that does not fit in the
// rest of it opens a new page, and the bytes left at the end of the old page stay unused
// for good. Nothing is ever freed before the whole arena is dropped, and pages never
// move, so an Addr stays valid for the arena's whole life.
//
// Values are read and written at an Addr little-endian and without alignment (the
// records stored here are packed).
//
// Thread safety: none; an arena belongs to the one indexing worker building its segment.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "teralith_stacker/addr.hpp"
#include "teralith_stacker/copy_bytes.hpp"

namespace teralith::stacker {

// Records are copied byte for byte, so the host order is the stored order.
static_assert(std::endian::native == std::endian::little);

class MemoryArena {
 public:
  static constexpr uint32_t kMaxPages = 4096;

  // One zero-filled page, nothing allocated.
  MemoryArena();
  MemoryArena(MemoryArena&&) noexcept = default;
  MemoryArena& operator=(MemoryArena&&) noexcept = default;
  MemoryArena(const MemoryArena&) = delete;
  MemoryArena& operator=(const MemoryArena&) = delete;

  // `len` bytes in the last page, or at the start of a new page when they do not fit.
  // REQUIRES: len <= 2^20. Stops the program when a 4097th page would be needed.
  Addr allocate_space(size_t len);
  // Appends a zero-filled page whose first `len` bytes are handed out, and returns its
  // first address. Stops the program with "assertion failed: page_id < 4096" when the
  // arena already has 4096 pages.
  Addr add_page(size_t len);

  // Number of pages × 2^20 bytes.
  size_t mem_usage() const { return pages_.size() * size_t{kPageSize}; }
  // Bytes handed out, pages left behind counted whole: what the arena holds in memory.
  // The first page is mapped by the system only where it is written, so an arena that
  // took a few bytes costs a few bytes; once it took more than a few dozen kilobytes, it
  // and the second page are mapped whole, and later pages too, two at a time, so the rest
  // of the last one and the one after it (under 2 MiB) are held but not counted here.
  size_t used_bytes() const { return (pages_.size() - 1) * size_t{kPageSize} + pages_.back().len; }
  size_t num_pages() const { return pages_.size(); }

  // The `len` bytes at `addr`. REQUIRES: they lie inside one page of this arena (checked:
  // stops the program otherwise).
  std::span<const uint8_t> slice(Addr addr, size_t len) const { return {at(addr, len), len}; }
  std::span<uint8_t> slice_mut(Addr addr, size_t len) { return {at(addr, len), len}; }

  // A trivially copyable record stored at `addr` (little-endian, unaligned).
  template <class T>
  T read(Addr addr) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, at(addr, sizeof(T)), sizeof(T));
    return value;
  }
  template <class T>
  void write(Addr addr, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at(addr, sizeof(T)), &value, sizeof(T));
  }
  // The packed record of type T stored at `addr`, to update in place. T has no alignment
  // requirement, so any Addr will do.
  template <class T>
  T& record_at(Addr addr) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1);
    return *reinterpret_cast<T*>(at(addr, sizeof(T)));
  }
  // Asks for the cache line at `addr` ahead of a read there; the null address and
  // addresses outside the arena are ignored.
  void prefetch(Addr addr) const {
    if (addr.page_id() < bases_.size()) __builtin_prefetch(bases_[addr.page_id()] + addr.page_local_addr());
  }
  [[gnu::always_inline]] void write_bytes(Addr addr, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // The postings append a few bytes per occurrence.
    copy_bytes(at(addr, bytes.size()), bytes.data(), bytes.size());
  }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  struct Page {
    std::unique_ptr<uint8_t[], FreeDeleter> data;
    uint32_t page_id;
    size_t len;
  };

  // Addresses only ever come from this arena's own records; one out of range is a bug of
  // ours, and reading past a page would corrupt memory silently.
  [[gnu::always_inline]] uint8_t* at(Addr addr, size_t len) const {
    const uint32_t page = addr.page_id();
    const uint32_t offset = addr.page_local_addr();
    if (page >= bases_.size() || offset + len > kPageSize) [[unlikely]] out_of_range(addr, len);
    return bases_[page] + offset;
  }
  [[noreturn]] void out_of_range(Addr addr, size_t len) const;

  uint8_t* next_filled_page();
  void make_first_pair_whole();

  // Bytes of the first page past which the arena counts as a large segment's.
  static constexpr size_t kWholeFirstPairAt = size_t{64} << 10;

  std::vector<Page> pages_;
  // Each page's first byte, by page: every read and write of a record goes through it
  // (several times per token indexed), and a plain array of pointers is one load away,
  // where the pages themselves are larger records owning their memory.
  std::vector<uint8_t*> bases_;
  // The second half of the last 2 MiB mapping, until a page takes it.
  std::unique_ptr<uint8_t[], FreeDeleter> spare_page_;
  bool first_pair_whole_ = false;
};

}  // namespace teralith::stacker
