// Stopping the program on a broken precondition of a caller.
//
// Damaged stored data never ends here: readers report it as an error value. Only misuse
// by our own code does (a slice bound outside its slice, a section begun twice).
//
// Thread safety: may be called from any thread.

#pragma once

#include <string_view>

namespace heldbytes {

// Writes `message` to standard error and aborts.
[[noreturn]] void panic(std::string_view message);

}  // namespace heldbytes

