// Feeds arbitrary bytes to the readers of stored index files. The first byte picks the
// reader; every reader must either succeed or return an error, and whatever it hands out
// must stay inside the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith/directory/composite_file.hpp"
#include "teralith/directory/footer.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/directory/ram_directory.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith_common/alive_bitset.hpp"

namespace {

using teralith::common::FileSlice;
using heldbytes::HeldBytes;

void composite(const std::vector<uint8_t>& bytes) {
  auto file = teralith::CompositeFile::open(FileSlice(bytes));
  if (!file) return;
  for (uint32_t field = 0; field < 4; ++field) {
    if (auto section = file->open_read(field)) (void)section->read_bytes();
  }
}

void alive_bitset(const std::vector<uint8_t>& bytes) {
  auto set = teralith::common::AliveBitSet::open(heldbytes::HeldBytes(bytes));
  if (!set) return;
  for (uint32_t doc = 0; doc < set->bitset().max_value() && doc < 4096; ++doc) (void)set->is_alive(doc);
  auto it = set->iter_alive();
  for (int i = 0; i < 4096 && it.next(); ++i) {
  }
}

void footer(const std::vector<uint8_t>& bytes) {
  auto split = teralith::Footer::extract_footer(FileSlice(bytes));
  if (split) (void)split->second.read_bytes();
}

// Through a managed directory, as an index opens them: the managed-file list, a component
// file with its footer, and the meta file.
void managed_files(const std::vector<uint8_t>& bytes, const char* name) {
  teralith::RamDirectory ram;
  ram.overwrite(name, bytes);
  auto dir = teralith::ManagedDirectory::wrap(ram.box_clone());
  if (!dir) return;
  if (auto body = dir->open_read(name)) (void)body->read_bytes();
  teralith::SegmentMetaInventory inventory;
  if (auto meta = teralith::load_metas(*dir, inventory)) (void)meta->serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> rest(data + 1, data + size);
  switch (data[0] % 5) {
    case 0: composite(rest); break;
    case 1: alive_bitset(rest); break;
    case 2: footer(rest); break;
    case 3: managed_files(rest, data[1 % size] % 2 ? ".managed.json" : "component"); break;
    case 4: managed_files(rest, "meta.json"); break;
  }
  return 0;
}
