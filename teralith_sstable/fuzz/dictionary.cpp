// Opens arbitrary bytes as a sorted-string table (both value kinds) and walks it: whole
// streams, bounded streams, key and ordinal look-ups. Damaged input must give errors,
// never a read outside the buffer or an unbounded allocation.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith_sstable/dictionary.hpp"

using namespace teralith;

namespace {

void walk(const sstable::Dictionary& d, const std::vector<uint8_t>& probe) {
  for (const auto& builder : {d.stream_builder(), d.keys_with_prefix(probe), d.range(probe, std::nullopt)}) {
    auto stream = builder.open_stream();
    if (!stream) continue;
    for (int i = 0; i < 5000; ++i) {
      auto more = stream->advance();
      if (!more || !*more) break;
      if (d.value_kind() == sstable::ValueKind::Range) (void)stream->value();
      (void)stream->ordinal();
    }
  }
  (void)d.ordinal_of_key(probe);
  std::vector<uint8_t> term;
  for (uint64_t ord : {uint64_t{0}, uint64_t{1}, uint64_t{100}, d.key_count() / 2}) (void)d.ord_to_term(ord, term);
  (void)d.ord_bounds_for_key_bounds({sstable::KeyBound::Kind::Included, probe}, {sstable::KeyBound::Kind::Excluded, probe});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::vector<uint8_t> probe(data, data + (size < 6 ? size : 6));
  for (auto kind : {sstable::ValueKind::Empty, sstable::ValueKind::Range}) {
    auto d = sstable::Dictionary::from_bytes(common::HeldBytes(bytes), kind);
    if (d) walk(*d, probe);
  }
  return 0;
}
