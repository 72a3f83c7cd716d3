#include "teralith_stacker/memory_arena.hpp"

#include <cstdlib>
#include <string>

#include "heldbytes/panic.hpp"

namespace teralith::stacker {
namespace {

// Whole zero pages straight from the system: fresh memory is zero already, so creating a
// page costs no writes until the page is used.
uint8_t* new_zeroed_page() {
  auto* data = static_cast<uint8_t*>(std::calloc(kPageSize, 1));
  if (data == nullptr) heldbytes::panic("memory allocation of a 1 MiB arena page failed");
  return data;
}

}  // namespace

void MemoryArena::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

MemoryArena::MemoryArena() { add_page(0); }

Addr MemoryArena::add_page(size_t len) {
  const auto page_id = static_cast<uint32_t>(pages_.size());
  if (page_id >= kMaxPages) heldbytes::panic("assertion failed: page_id < 4096");
  pages_.push_back(Page{std::unique_ptr<uint8_t[], FreeDeleter>(new_zeroed_page()), page_id, len});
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
