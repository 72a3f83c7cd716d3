#include "regex/utf8_sequences.hpp"

#include <utility>

#include "utf8/utf8.hpp"

namespace teralith::fst::regex {

std::vector<Utf8Sequence> utf8_sequences(uint32_t start, uint32_t end) {
  std::vector<Utf8Sequence> out;
  // Pieces still to split; the upper piece of every split waits here while the lower one
  // is finished first, so sequences come out in increasing order.
  std::vector<std::pair<uint32_t, uint32_t>> todo = {{start, std::min<uint32_t>(end, 0x10FFFF)}};
  while (!todo.empty()) {
    auto [s, e] = todo.back();
    todo.pop_back();
    while (s <= e) {
      if (s <= 0xDFFF && e >= 0xD800) {  // surrogates have no encoding
        if (e > 0xDFFF) todo.push_back({0xE000, e});
        if (s >= 0xD800) break;
        e = 0xD7FF;
      }
      bool split = false;
      for (uint32_t max : {0x7Fu, 0x7FFu, 0xFFFFu}) {
        if (s <= max && e > max) {
          todo.push_back({max + 1, e});
          e = max;
          split = true;
          break;
        }
      }
      if (split) continue;
      if (e <= 0x7F) {
        Utf8Sequence seq;
        seq.len = 1;
        seq.ranges[0] = {static_cast<uint8_t>(s), static_cast<uint8_t>(e)};
        out.push_back(seq);
        break;
      }
      // Make every continuation byte but the leading ones span its whole 80-BF range.
      for (int i = 1; i < 4 && !split; ++i) {
        const uint32_t m = (1u << (6 * i)) - 1;
        if ((s & ~m) != (e & ~m)) {
          if ((s & m) != 0) {
            todo.push_back({(s | m) + 1, e});
            e = s | m;
            split = true;
          } else if ((e & m) != m) {
            todo.push_back({e & ~m, e});
            e = (e & ~m) - 1;
            split = true;
          }
        }
      }
      if (split) continue;
      uint8_t lo[4], hi[4];
      Utf8Sequence seq;
      seq.len = static_cast<uint8_t>(utf8::encode(s, lo));
      utf8::encode(e, hi);
      for (uint8_t i = 0; i < seq.len; ++i) seq.ranges[i] = {lo[i], hi[i]};
      out.push_back(seq);
      break;
    }
  }
  return out;
}

}  // namespace teralith::fst::regex
