/*
 * Stores each document's field length as a one-byte id and reads those ids back per field. The
 * writer keeps one buffer per field, where the position is the document id, and hands the finished
 * buffers to the serializer, which writes one section per field. Call fill_up_to_max_doc before
 * serialize, or documents missing at the end have no entry.
 */
#include "teralith/fieldnorm/fieldnorm.hpp"

#include "heldbytes/panic.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

uint8_t fieldnorm_to_id(uint32_t length) {
  // Branch-free binary search over the 256 entries; entry 0 is 0, so every length has one.
  uint32_t pos = length < FIELD_NORMS_TABLE[128] ? 0 : 128;
  // The steps add up to 127, so from a start of 0 or 128 the position never passes 255.
  for (uint32_t step = 64; step > 0; step /= 2) {
    pos += FIELD_NORMS_TABLE[pos + step] <= length ? step : 0;
  }
  return static_cast<uint8_t>(pos);
}

Result<FieldNormReader> FieldNormReader::open(const common::FileSlice& section) {
  FieldNormReader reader;
  reader.bytes_ = FW_TRY(section.read_bytes());
  return reader;
}

// Needs no stored bytes: it keeps a single id to stand for all documents.
FieldNormReader FieldNormReader::constant(uint32_t num_docs, uint32_t length) {
  FieldNormReader reader;
  reader.constant_ = fieldnorm_to_id(length);
  reader.num_docs_ = num_docs;
  return reader;
}

Result<FieldNormReaders> FieldNormReaders::open(const common::FileSlice& file) {
  CompositeFile composite = FW_TRY(CompositeFile::open(file));
  return FieldNormReaders(std::make_shared<const CompositeFile>(std::move(composite)));
}

Result<std::optional<FieldNormReader>> FieldNormReaders::get_field(Field field) const {
  const auto section = file_->open_read(field.field_id());
  // No section means the field has no norms, which is not an error; a failed read is.
  if (!section) return std::optional<FieldNormReader>();
  return std::optional<FieldNormReader>(FW_TRY(FieldNormReader::open(*section)));
}

common::IoResult<void> FieldNormsSerializer::serialize_field(Field field, std::span<const uint8_t> fieldnorm_ids) {
  common::CountingWriter& w = composite_.for_field(field.field_id());
  FW_TRY(w.write_all(fieldnorm_ids));
  return w.flush();
}

FieldNormsWriter FieldNormsWriter::for_schema(const Schema& schema) {
  FieldNormsWriter writer;
  for (const FieldEntry& entry : schema.fields()) {
    std::optional<std::vector<uint8_t>> buffer;
    if (entry.has_fieldnorms()) {
      buffer.emplace();
      buffer->reserve(1000);
    }
    // Fields without norms get an empty slot, so that positions still equal field ids.
    writer.buffers_.push_back(std::move(buffer));
  }
  return writer;
}

void FieldNormsWriter::record(uint32_t doc, Field field, uint32_t length) {
  const uint32_t f = field.field_id();
  if (f >= buffers_.size() || !buffers_[f]) return;
  std::vector<uint8_t>& buffer = *buffers_[f];
  // Documents must come in increasing order for each field, since the buffer can only grow.
  if (buffer.size() > doc) common::panic("Cannot register a given fieldnorm twice");
  // Skipped documents get id 0. Recording document 0 and then 3 grows the buffer from 1 to 3
  // entries, and the push makes it 4.
  buffer.resize(doc, 0);
  buffer.push_back(fieldnorm_to_id(length));
}

void FieldNormsWriter::fill_up_to_max_doc(uint32_t max_doc) {
  for (auto& buffer : buffers_) {
    if (buffer && buffer->size() < max_doc) buffer->resize(max_doc, 0);
  }
}

common::IoResult<void> FieldNormsWriter::serialize(FieldNormsSerializer& serializer) const {
  for (uint32_t f = 0; f < buffers_.size(); ++f) {
    if (buffers_[f]) FW_TRY(serializer.serialize_field(Field(f), *buffers_[f]));
  }
  return {};
}

}  // namespace teralith
