// Opens arbitrary bytes as a document store body and reads it every way a searcher or
// the merger does: damaged or hostile stores must give errors, never a crash, an abort
// or a read outside the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith/store/store_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const teralith::common::FileSlice body(std::vector<uint8_t>(data, data + size));
  auto reader = teralith::StoreReader::open(body, 2);
  if (!reader) return 0;
  for (teralith::DocId doc = 0; doc < 64; ++doc) {
    (void)reader->get_document_bytes(doc);
    (void)reader->get(doc);
  }
  auto it = reader->iter_raw(nullptr);
  for (int i = 0; i < 4096 && it.next(); ++i) {
  }
  if (auto checkpoints = reader->block_checkpoints()) {
    for (const auto& c : *checkpoints) (void)reader->read_block(c);
  }
  return 0;
}
