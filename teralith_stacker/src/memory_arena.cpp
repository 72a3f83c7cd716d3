#include "teralith_stacker/memory_arena.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "heldbytes/panic.hpp"
#include "teralith_stacker/huge_pages.hpp"

namespace teralith::stacker {
namespace {

// The first page is mapped straight from the system: a fresh mapping reads as zero and
// takes memory only where it is written, so the untouched rest of it costs nothing (a
// page from the heap could be reused memory that calloc would clear whole). That is all
// the small segments of single commits use.
uint8_t* new_first_page() {
  void* data = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) heldbytes::panic("memory allocation of a 1 MiB arena page failed");
  return static_cast<uint8_t*>(data);
}

}  // namespace

void MemoryArena::FreeDeleter::operator()(uint8_t* p) const { munmap(p, kPageSize); }

MemoryArena::MemoryArena() { add_page(0); }

Addr MemoryArena::add_page(size_t len) {
  const auto page_id = static_cast<uint32_t>(pages_.size());
  if (page_id >= kMaxPages) heldbytes::panic("assertion failed: page_id < 4096");
  uint8_t* data = page_id == 0 ? new_first_page() : next_filled_page();
  pages_.push_back(Page{std::unique_ptr<uint8_t[], FreeDeleter>(data), page_id, len});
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
  const Addr addr = Addr::new_addr(last.page_id, static_cast<uint32_t>(last.len));
  last.len += len;
  return addr;
}

void MemoryArena::out_of_range(Addr addr, size_t len) const {
  heldbytes::panic(addr.debug() + " with " + std::to_string(len) + " bytes lies outside the arena of " +
                   std::to_string(pages_.size()) + " pages");
}

}  // namespace teralith::stacker
