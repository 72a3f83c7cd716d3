// Feeds arbitrary bytes to the readers of stored index files. The first byte picks the
// reader; every reader must either succeed or return an error, and whatever it hands out
// must stay inside the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith/directory/composite_file.hpp"
#include "teralith_common/alive_bitset.hpp"

namespace {

using teralith::common::FileSlice;
using teralith::common::HeldBytes;

void composite(const std::vector<uint8_t>& bytes) {
  auto file = teralith::CompositeFile::open(FileSlice(bytes));
  if (!file) return;
  for (uint32_t field = 0; field < 4; ++field) {
    if (auto section = file->open_read(field)) (void)section->read_bytes();
  }
}

void alive_bitset(const std::vector<uint8_t>& bytes) {
  auto set = teralith::common::AliveBitSet::open(HeldBytes(bytes));
  if (!set) return;
  for (uint32_t doc = 0; doc < set->bitset().max_value() && doc < 4096; ++doc) (void)set->is_alive(doc);
  auto it = set->iter_alive();
  for (int i = 0; i < 4096 && it.next(); ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> rest(data + 1, data + size);
  switch (data[0] % 2) {
    case 0: composite(rest); break;
    case 1: alive_bitset(rest); break;
  }
  return 0;
}
