#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "lib/run.hpp"

int main() {
  // A write to a closed pipe or socket should fail with an error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // glibc gives each thread that allocates a heap of its own, up to eight per core, and each
  // heap keeps the memory freed in it for later use. The program runs a few dozen threads,
  // most of them idle: their heaps held tens of megabytes freed once (a page read, a listing,
  // the dictionary's load) that no thread reused. Two heaps shared by all keep that low; the
  // per-thread caches of small blocks still spare most allocations the heap's lock.
  mallopt(M_ARENA_MAX, 2);
#endif
  fw::run();
  return 0;
}
