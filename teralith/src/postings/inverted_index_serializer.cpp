/*
 * Opens a segment's three index files and hands out, field by field, a FieldSerializer that writes
 * into that field's section of each. The field's schema entry decides what its postings record.
 * Closing the files comes last, after the field serializers are done with the sections they
 * borrow.
 */
#include "postings/inverted_index_serializer.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

IndexRecordOption postings_record_option(const FieldEntry& entry) {
  const auto* indexing = entry.field_type().indexing_options();
  // Two cases lead to Basic: a type that has no indexing options at all (null), and one whose
  // options are unset.
  if (indexing != nullptr && indexing->has_value()) return (*indexing)->record;
  return IndexRecordOption::Basic;
}

Result<InvertedIndexSerializer> InvertedIndexSerializer::open(const Segment& segment,
                                                              BlockMaxScoringFactory weight_factory) {
  // The slots follow the order of components, and the constructor call below relies on it: 0
  // terms, 1 postings, 2 positions.
  std::unique_ptr<CompositeWrite> writes[3];
  const SegmentComponent components[3] = {SegmentComponent::Terms, SegmentComponent::Postings,
                                          SegmentComponent::Positions};
  for (int i = 0; i < 3; ++i) {
    auto file = FW_TRY(segment.open_write(components[i]));
    writes[i] = std::make_unique<CompositeWrite>(std::move(file));
  }
  return InvertedIndexSerializer(std::move(writes[0]), std::move(writes[1]), std::move(writes[2]), segment.schema(),
                                 std::move(weight_factory));
}

Result<std::unique_ptr<FieldSerializer>> InvertedIndexSerializer::new_field(Field field, uint64_t total_num_tokens,
                                                                            const FieldNormIds* fieldnorms) {
  const IndexRecordOption option = postings_record_option(schema_.get_field_entry(field));
  common::CountingWriter& term_section = terms_write_->for_field(field.field_id());
  common::CountingWriter& postings_section = postings_write_->for_field(field.field_id());
  // The positions section is requested for every field, even one without positions;
  // FieldSerializer::create then ignores the pointer.
  common::CountingWriter& positions_section = positions_write_->for_field(field.field_id());
  // The factory is passed as a copy, not moved, because later fields need it too.
  return FW_TRY(FieldSerializer::create(term_section, postings_section, &positions_section, option, total_num_tokens,
                                        fieldnorms, weight_factory_));
}

common::IoResult<void> InvertedIndexSerializer::close() {
  for (auto* write : {terms_write_.get(), postings_write_.get(), positions_write_.get()}) {
    FW_TRY(write->close());
  }
  return {};
}

}  // namespace teralith
