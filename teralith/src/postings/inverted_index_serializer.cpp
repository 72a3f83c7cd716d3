#include "postings/inverted_index_serializer.hpp"

namespace teralith {

IndexRecordOption postings_record_option(const FieldEntry& entry) {
  const auto* indexing = entry.field_type().indexing_options();
  if (indexing != nullptr && indexing->has_value()) return (*indexing)->record;
  return IndexRecordOption::Basic;
}

Result<InvertedIndexSerializer> InvertedIndexSerializer::open(const Segment& segment,
                                                              BlockMaxScoringFactory weight_factory) {
  std::unique_ptr<CompositeWrite> writes[3];
  const SegmentComponent components[3] = {SegmentComponent::Terms, SegmentComponent::Postings,
                                          SegmentComponent::Positions};
  for (int i = 0; i < 3; ++i) {
    auto file = segment.open_write(components[i]);
    if (!file) return std::unexpected(TeralithError(file.error()));
    writes[i] = std::make_unique<CompositeWrite>(std::move(*file));
  }
  return InvertedIndexSerializer(std::move(writes[0]), std::move(writes[1]), std::move(writes[2]), segment.schema(),
                                 std::move(weight_factory));
}

Result<std::unique_ptr<FieldSerializer>> InvertedIndexSerializer::new_field(Field field, uint64_t total_num_tokens,
                                                                            const FieldNormIds* fieldnorms) {
  const IndexRecordOption option = postings_record_option(schema_.get_field_entry(field));
  common::CountingWriter& term_section = terms_write_->for_field(field.field_id());
  common::CountingWriter& postings_section = postings_write_->for_field(field.field_id());
  common::CountingWriter& positions_section = positions_write_->for_field(field.field_id());
  auto serializer = FieldSerializer::create(term_section, postings_section, &positions_section, option,
                                            total_num_tokens, fieldnorms, weight_factory_);
  if (!serializer) return std::unexpected(TeralithError(serializer.error()));
  return std::move(*serializer);
}

common::IoResult<void> InvertedIndexSerializer::close() {
  for (auto* write : {terms_write_.get(), postings_write_.get(), positions_write_.get()}) {
    if (auto r = write->close(); !r) return r;
  }
  return {};
}

}  // namespace teralith
