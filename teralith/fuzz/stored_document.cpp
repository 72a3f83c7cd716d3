// Reads arbitrary bytes as a stored document. First byte: the store version (odd = 1,
// even = 2); the rest: the document. Whatever reads must write back to bytes that read
// again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/document_deserializer.hpp"
#include "teralith/schema/document_serializer.hpp"

namespace {

using namespace teralith;

std::vector<uint8_t> encode(const ValueView& v) {
  std::vector<uint8_t> out;
  if (!BinaryValueSerializer(out).serialize_value(v)) __builtin_trap();
  return out;
}

// Walks a value the way the indexer does, touching every leaf.
size_t walk(const ValueView& v) {
  size_t n = 1;
  if (auto it = v.as_array()) {
    while (auto e = it->next()) n += walk(*e);
  } else if (auto it = v.as_object()) {
    while (auto e = it->next()) n += e->first.size() + walk(e->second);
  } else if (auto s = v.as_str()) {
    n += s->size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t version = (data[0] & 1) ? 1 : 2;
  auto reader = BinaryDocumentDeserializer::from_reader(std::span<const uint8_t>(data + 1, size - 1), version);
  if (!reader) return 0;
  auto doc = CompactDoc::deserialize(*reader);
  if (!doc) return 0;
  for (const auto& [field, value] : doc->field_values()) {
    const ValueView view = value.as_value();
    walk(view);
    const std::vector<uint8_t> bytes = encode(view);
    std::span<const uint8_t> cursor(bytes);
    auto again = BinaryValueDeserializer(cursor, 2).read_any();
    if (!again || !cursor.empty() || encode(again->as_value()) != bytes) __builtin_trap();
  }
  return 0;
}
