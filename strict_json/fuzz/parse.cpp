// Fuzz target: any bytes either fail to parse with a placed error, or parse to a value
// that the writer writes back (compact and pretty) to text that reads as an equal value.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "strict_json/json.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = strict_json::parse(text);
  if (!v) {
    check(v.error().position.known());
    check(!v.error().message.empty());
    return 0;
  }
  for (const std::string& written : {strict_json::write_compact(*v), strict_json::write_pretty(*v)}) {
    auto back = strict_json::parse(written);
    check(back.has_value());
    check(*back == *v);
  }
  (void)strict_json::describe(*v);
  return 0;
}
