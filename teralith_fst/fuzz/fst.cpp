// Opens arbitrary bytes as an FST and exercises look-ups, bounded streams and a union;
// damaged input must give errors, never a read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith_fst/fst.hpp"
#include "teralith_fst/stream.hpp"
#include "teralith_fst/union.hpp"

using namespace teralith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  auto fst = fst::Fst::open(std::move(bytes));
  if (!fst) return 0;
  // Keys taken from the input itself reach real paths more often than random ones.
  for (size_t start = 0; start + 1 < size && start < 64; start += 3) {
    const size_t len = (data[start] % 8);
    std::vector<uint8_t> key(data + start, data + std::min(size, start + len));
    (void)fst->get(key);
  }
  const std::vector<uint8_t> mid = {static_cast<uint8_t>(size % 256)};
  for (auto lower : {fst::Bound::unbounded(), fst::Bound::included(mid), fst::Bound::excluded(mid)}) {
    auto s = fst::FstStream::open(*fst, lower, fst::Bound::unbounded());
    if (!s) continue;
    for (int i = 0; i < 2000; ++i) {
      auto item = s->next();
      if (!item || !*item) break;
    }
  }
  fst::UnionBuilder b;
  for (int i = 0; i < 2; ++i) {
    auto s = fst::FstStream::open(*fst);
    if (s) b.push(std::move(*s));
  }
  auto u = std::move(b).build();
  if (u) {
    for (int i = 0; i < 2000; ++i) {
      auto item = u->next();
      if (!item || !*item) break;
    }
  }
  return 0;
}
