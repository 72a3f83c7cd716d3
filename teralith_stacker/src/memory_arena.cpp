#include "teralith_stacker/memory_arena.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "heldbytes/panic.hpp"

namespace teralith::stacker {
namespace {

// Pages are mapped straight from the system: fresh mappings read as zero and take memory
// only where they are written, so the untouched rest of a page costs nothing (a page
// from the heap could be reused memory that calloc would clear whole). That holds for
// the first page, all that the small segments of single commits use; an arena that has
// filled a page fills the next ones too, so those are mapped whole at once rather than
// faulted in 4 KiB at a time.
uint8_t* new_zeroed_page(bool first) {
  const int populate = first ? 0 : MAP_POPULATE;
  void* data = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  if (data == MAP_FAILED) heldbytes::panic("memory allocation of a 1 MiB arena page failed");
  return static_cast<uint8_t*>(data);
}

}  // namespace

void MemoryArena::FreeDeleter::operator()(uint8_t* p) const { munmap(p, kPageSize); }

MemoryArena::MemoryArena() { add_page(0); }

Addr MemoryArena::add_page(size_t len) {
  const auto page_id = static_cast<uint32_t>(pages_.size());
  if (page_id >= kMaxPages) heldbytes::panic("assertion failed: page_id < 4096");
  pages_.push_back(Page{std::unique_ptr<uint8_t[], FreeDeleter>(new_zeroed_page(page_id == 0)), page_id, len});
  return Addr::new_addr(page_id, 0);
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
