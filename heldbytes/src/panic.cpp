/*
 * Prints the message by its explicit length, as a string_view need not be zero-terminated, then
 * aborts.
 */
#include "heldbytes/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace heldbytes {

void panic(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace heldbytes
