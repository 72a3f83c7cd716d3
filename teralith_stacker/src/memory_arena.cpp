#include "teralith_stacker/memory_arena.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "heldbytes/panic.hpp"
#include "teralith_stacker/huge_pages.hpp"

namespace teralith::stacker {
namespace {

// The system's number for "collapse into 2 MiB pages now" (Linux 6.1), which the C
// library's headers here do not name yet; an older kernel refuses it as unknown advice.
#ifdef MADV_COLLAPSE
constexpr int kMadviseCollapse = MADV_COLLAPSE;
#else
constexpr int kMadviseCollapse = 25;
#endif

// The first page is mapped straight from the system: a fresh mapping reads as zero and
// takes memory only where it is written, so the untouched rest of it costs nothing (a
// page from the heap could be reused memory that calloc would clear whole). That is all
// the small segments of single commits use. It is the first half of a 2 MiB-aligned
// mapping whose second half is kept as the next page, so that an arena that outgrows
// small can have the whole mapping made one 2 MiB page (see allocate_space).
uint8_t* new_first_pair() {
  constexpr size_t kPair = 2 * size_t{kPageSize};
  static_assert(kPair == kHugePageSize);
  void* raw = mmap(nullptr, 2 * kPair, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) heldbytes::panic("memory allocation of a 1 MiB arena page failed");
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kPair - 1) & ~(kPair - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + 2 * kPair;
  if (end > aligned + kPair) munmap(reinterpret_cast<void*>(aligned + kPair), end - (aligned + kPair));
  return reinterpret_cast<uint8_t*>(aligned);
}

}  // namespace

void MemoryArena::FreeDeleter::operator()(uint8_t* p) const { munmap(p, kPageSize); }

MemoryArena::MemoryArena() {
  uint8_t* pair = new_first_pair();
  spare_page_.reset(pair + kPageSize);
  pages_.push_back(Page{std::unique_ptr<uint8_t[], FreeDeleter>(pair), 0, 0});
  bases_.push_back(pair);
}

Addr MemoryArena::add_page(size_t len) {
  const auto page_id = static_cast<uint32_t>(pages_.size());
  if (page_id >= kMaxPages) heldbytes::panic("assertion failed: page_id < 4096");
  uint8_t* data = next_filled_page();
  pages_.push_back(Page{std::unique_ptr<uint8_t[], FreeDeleter>(data), page_id, len});
  bases_.push_back(data);
  return Addr::new_addr(page_id, 0);
}

// An arena that has filled a page fills the next ones too: they come two at a time from
// one 2 MiB mapping, put in place at once (one fault for both where the system has large
// pages, instead of one per 4 KiB).
uint8_t* MemoryArena::next_filled_page() {
  if (spare_page_) return spare_page_.release();
  uint8_t* pair = map_huge_pages(2 * size_t{kPageSize}, true);
  if (pair == nullptr) heldbytes::panic("memory allocation of a 1 MiB arena page failed");
  spare_page_.reset(pair + kPageSize);
  return pair;
}

Addr MemoryArena::allocate_space(size_t len) {
  if (len > kPageSize) {
    heldbytes::panic("arena allocation of " + std::to_string(len) + " bytes is larger than a page");
  }
  Page& last = pages_.back();
  if (last.len + len > kPageSize) return add_page(len);
  if (last.page_id == 0 && !first_pair_whole_ && last.len + len > kWholeFirstPairAt) [[unlikely]] make_first_pair_whole();
  const Addr addr = Addr::new_addr(last.page_id, static_cast<uint32_t>(last.len));
  last.len += len;
  return addr;
}

// An arena past its first few dozen kilobytes is a large segment's, which fills the rest
// of its first page and the next one: each of their 4 KiB pages faulting in on its own
// costs about 10 µs on this kind of virtual machine, some 5 ms per arena. The first
// mapping is made one 2 MiB page instead (well under a millisecond), the bytes written so
// far moved into it by the system. Advice only: refused, the pages fault in one by one
// as before.
void MemoryArena::make_first_pair_whole() {
  first_pair_whole_ = true;
  if (pages_.size() != 1 || !spare_page_) return;
  uint8_t* pair = pages_[0].data.get();
  (void)madvise(pair, kHugePageSize, MADV_HUGEPAGE);
  (void)madvise(pair, kHugePageSize, kMadviseCollapse);
}

void MemoryArena::out_of_range(Addr addr, size_t len) const {
  heldbytes::panic(addr.debug() + " with " + std::to_string(len) + " bytes lies outside the arena of " +
                   std::to_string(pages_.size()) + " pages");
}

}  // namespace teralith::stacker
