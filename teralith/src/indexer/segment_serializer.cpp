#include "indexer/segment_serializer.hpp"

#include "teralith/query/bm25.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

class Bm25BlockMax final : public BlockMaxScoring {
 public:
  explicit Bm25BlockMax(Bm25Weight weight) : weight_(std::move(weight)) {}
  float score(uint8_t fieldnorm_id, uint32_t term_freq) const override {
    return weight_.score(fieldnorm_id, term_freq);
  }
  // The same arithmetic as Bm25Weight::score without the weight, so that the document
  // this picks as a block's best is the one queries score highest.
  float tf_factor(uint8_t fieldnorm_id, uint32_t term_freq) const override {
    const float t = static_cast<float>(term_freq);
    return t / (weight_.cache()[fieldnorm_id] + t);
  }
  float max_score() const override { return weight_.max_score(); }

 private:
  Bm25Weight weight_;
};

// One save of the managed list for all the files of a new segment, before any exists.
Result<void> register_new_files(const Segment& segment) {
  std::vector<std::string> names;
  for (SegmentComponent component : kAllSegmentComponents) {
    if (component != SegmentComponent::Delete) names.push_back(segment.meta().relative_path(component));
  }
  auto registered = segment.index().directory().register_managed_files(names);
  if (!registered) return std::unexpected(TeralithError(registered.error()));
  return {};
}

}  // namespace

BlockMaxScoringFactory bm25_block_max_factory() {
  return [](uint64_t doc_freq, uint64_t num_docs, float average_fieldnorm) -> std::unique_ptr<BlockMaxScoring> {
    return std::make_unique<Bm25BlockMax>(
        Bm25Weight::for_one_term_without_explain(doc_freq, num_docs, average_fieldnorm));
  };
}

Result<SegmentSerializer> SegmentSerializer::for_segment(Segment segment) {
  FW_TRY(register_new_files(segment));
  auto store_file = FW_TRY(segment.open_write(SegmentComponent::Store));
  const IndexSettings& settings = segment.index().settings();
  auto store = FW_TRY(StoreWriter::create(std::move(store_file), settings.docstore_compression,
                                          settings.docstore_blocksize, settings.docstore_compress_dedicated_thread));
  auto fast = FW_TRY(segment.open_write(SegmentComponent::FastFields));
  auto norms_file = FW_TRY(segment.open_write(SegmentComponent::FieldNorms));
  FieldNormsSerializer norms(std::move(norms_file));
  auto postings = FW_TRY(InvertedIndexSerializer::open(segment, bm25_block_max_factory()));
  return SegmentSerializer(std::move(segment), std::move(store), std::move(fast), std::move(norms),
                           std::move(postings));
}

std::optional<FieldNormsSerializer> SegmentSerializer::extract_fieldnorms_serializer() {
  std::optional<FieldNormsSerializer> out = std::move(fieldnorms_serializer_);
  fieldnorms_serializer_.reset();
  return out;
}

Result<void> SegmentSerializer::close() && {
  if (fieldnorms_serializer_) {
    FW_TRY(fieldnorms_serializer_->close());
  }
  FW_TRY(fast_field_write_->flush());
  FW_TRY(common::terminate(std::move(fast_field_write_)));
  FW_TRY(postings_serializer_.close());
  FW_TRY(std::move(store_writer_).close());
  return {};
}

}  // namespace teralith
