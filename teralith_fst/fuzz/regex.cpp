// Compiles arbitrary bytes as a regular expression (patterns come from users' queries)
// and runs the automaton over a few keys: any outcome but a crash or a hang is fine.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "teralith_fst/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  auto re = teralith::fst::Regex::with_size_limit(100'000, pattern);
  if (!re) {
    (void)re.error().display();
    return 0;
  }
  for (std::string_view key : {std::string_view(""), std::string_view("abc"), pattern}) {
    auto s = re->start();
    for (unsigned char b : key) s = re->accept(s, b);
    (void)re->is_match(s);
  }
  return 0;
}
