/*
 * Rounds a requested capacity down to a power of two, 1000 to 512; zero panics.
 */
#include "teralith_stacker/arena_hashmap.hpp"

#include <bit>

#include "heldbytes/panic.hpp"

namespace teralith::stacker {

ArenaHashMap ArenaHashMap::with_capacity(size_t n) {
  if (n == 0) heldbytes::panic("assertion failed: n > 0");
  return ArenaHashMap(std::bit_floor(n));
}

}  // namespace teralith::stacker
