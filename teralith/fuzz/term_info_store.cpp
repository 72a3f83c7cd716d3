// Opens arbitrary bytes as a term info store and reads ordinals across its blocks:
// damaged stores must give errors, never a read outside the bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith/termdict/term_info_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto store = teralith::TermInfoStore::open(heldbytes::HeldBytes(std::vector<uint8_t>(data, data + size)));
  if (!store) return 0;
  const uint64_t n = store->num_terms();
  const uint64_t step = n / 512 + 1;
  for (uint64_t ord = 0; ord < n; ord += step) (void)store->get(ord);
  if (n > 0) (void)store->get(n - 1);
  (void)store->get(n);
  return 0;
}
