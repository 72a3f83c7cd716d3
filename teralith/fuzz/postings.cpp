// Opens arbitrary bytes as one term's posting list (and its positions) and walks it with
// advance, seek and the block maxima: damaged lists must end or fail, never read outside
// their bytes, and the documents they yield must keep increasing.
//
// Input: byte 0 selects the field's and the requested record options, bytes 1-4 the
// document frequency (little-endian, at most 2^17), byte 5 how many of the remaining
// bytes are positions; then the postings bytes, then the positions bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "positions/position_reader.hpp"
#include "postings/segment_postings.hpp"

using namespace teralith;

namespace {

class Norms final : public FieldNormIds {
 public:
  uint32_t num_docs() const override { return 5000; }
  uint8_t fieldnorm_id(DocId doc) const override { return static_cast<uint8_t>(doc * 7); }
};

class Weight final : public BlockMaxScoring {
 public:
  float score(uint8_t id, uint32_t tf) const override { return 2.0f * tf_factor(id, tf); }
  float tf_factor(uint8_t id, uint32_t tf) const override { return float(tf) / (float(id) + float(tf) + 1.0f); }
  float max_score() const override { return 2.0f; }
};

IndexRecordOption option_of(uint8_t v) { return static_cast<IndexRecordOption>(v % 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const IndexRecordOption field = option_of(data[0]);
  const IndexRecordOption requested = option_of(data[0] / 3);
  const uint32_t doc_freq = (uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) % (1u << 17);
  const size_t rest = size - 6;
  const size_t positions_len = std::min<size_t>(data[5], rest);
  const std::vector<uint8_t> postings(data + 6, data + size - positions_len);
  const std::vector<uint8_t> positions(data + size - positions_len, data + size);

  auto block = BlockSegmentPostings::open(doc_freq, common::FileSlice(postings), field, requested);
  if (!block) return 0;
  std::optional<PositionReader> reader;
  if (auto r = PositionReader::open(heldbytes::HeldBytes(positions))) reader = std::move(*r);
  SegmentPostings p(std::move(*block), std::move(reader));
  const Norms norms;
  const Weight weight;
  std::vector<uint32_t> out;
  DocId prev = 0;
  bool first = true;
  for (int step = 0; step < 5000 && p.doc() != DOC_END; ++step) {
    const DocId d = p.doc();
    if (!first && d <= prev) std::abort();  // the doc set contract must hold on any input
    prev = d;
    first = false;
    (void)p.term_freq();
    (void)p.positions(out);
    (void)p.block_cursor().block_max_score(norms, weight);
    if (step % 3 == 0) {
      p.seek(d + 1 + (step % 200));
    } else {
      p.advance();
    }
  }
  return 0;
}
