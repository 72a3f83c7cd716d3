// Reads arbitrary text as a stored schema. A schema that reads must write back to text
// that reads to an equal schema and writes to the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "strict_json/json.hpp"
#include "teralith/schema/schema_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = strict_json::parse(text);
  if (!parsed) return 0;
  auto schema = teralith::schema_from_json(*parsed);
  if (!schema) return 0;
  const std::string written = strict_json::write_pretty(teralith::schema_to_json(*schema));
  auto reparsed = strict_json::parse(written);
  if (!reparsed) __builtin_trap();
  auto again = teralith::schema_from_json(*reparsed);
  if (!again || !(*again == *schema)) __builtin_trap();
  if (strict_json::write_pretty(teralith::schema_to_json(*again)) != written) __builtin_trap();
  for (const auto& entry : schema->fields()) {
    (void)schema->find_field(entry.name());
    (void)entry.debug();
  }
  return 0;
}
