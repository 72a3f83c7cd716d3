/*
 * Turns two runtime properties of a field, its type and its record option, into one writer
 * template instantiated with one recorder, behind the PostingsWriter interface.
 */
#include "postings/per_field_postings_writer.hpp"

#include "postings/json_postings_writer.hpp"
#include "postings/specialized_postings_writer.hpp"

namespace teralith {
namespace {

template <template <class> class Writer>
std::unique_ptr<PostingsWriter> writer_of_kind(RecorderKind kind) {
  switch (kind) {
    case RecorderKind::DocId: return std::make_unique<Writer<DocIdRecorder>>();
    case RecorderKind::TermFrequency: return std::make_unique<Writer<TermFrequencyRecorder>>();
    case RecorderKind::TfAndPosition: return std::make_unique<Writer<TfAndPositionRecorder>>();
  }
  // Reached only for a value outside the enum.
  return std::make_unique<Writer<DocIdRecorder>>();
}

}  // namespace

std::unique_ptr<PostingsWriter> postings_writer_for_field(const FieldEntry& entry) {
  const FieldType& type = entry.field_type();
  const auto* indexing = type.indexing_options();
  // A field without indexing options (null pointer or empty optional) still gets a writer, so no
  // slot stays null.
  const RecorderKind kind = indexing != nullptr && indexing->has_value() ? recorder_kind_for((*indexing)->record)
                                                                          : RecorderKind::DocId;
  if (type.kind() == FieldType::Kind::JsonObject) return writer_of_kind<JsonPostingsWriter>(kind);
  return writer_of_kind<SpecializedPostingsWriter>(kind);
}

PerFieldPostingsWriter::PerFieldPostingsWriter(const Schema& schema) {
  writers_.reserve(schema.num_fields());
  // get_for_field indexes by field id, so writers must follow schema order, one per field.
  for (const FieldEntry& entry : schema.fields()) writers_.push_back(postings_writer_for_field(entry));
}

}  // namespace teralith
