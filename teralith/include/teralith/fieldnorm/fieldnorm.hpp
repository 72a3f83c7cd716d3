// Field norms: the length of a field in each document (tokens for text, values for the
// others), kept as one byte per document standing for a length on a fixed, roughly
// logarithmic scale, so that scoring can weigh matches in short fields higher.
//
// The ".fieldnorm" file of a segment is a composite file with one section (field, 0) per
// field that keeps norms; a section is exactly one code per document, in document order.
//
// FIELD_NORMS_TABLE[i] is the length code i stands for: i itself below 40, then
// 24 + (8 + j) * 2^(g + 1) with g = (i - 40) / 8 and j = (i - 40) % 8.
//
// Thread safety: readers are immutable and shared; a writer belongs to one segment writer.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "teralith/directory/composite_file.hpp"
#include "teralith/error.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith_common/file_slice.hpp"

namespace teralith {

inline constexpr std::array<uint32_t, 256> FIELD_NORMS_TABLE = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    t[i] = i < 40 ? i : 24 + (8 + (i - 40) % 8) * (uint32_t{1} << ((i - 40) / 8 + 1));
  }
  return t;
}();

// The largest code whose length is at most `length`.
uint8_t fieldnorm_to_id(uint32_t length);
inline uint32_t id_to_fieldnorm(uint8_t id) { return FIELD_NORMS_TABLE[id]; }

class FieldNormReader {
 public:
  // Reads a field's whole section.
  static Result<FieldNormReader> open(const common::FileSlice& section);
  // The code of `length` for every one of num_docs documents.
  static FieldNormReader constant(uint32_t num_docs, uint32_t length);

  uint32_t num_docs() const { return constant_ ? num_docs_ : static_cast<uint32_t>(bytes_.len()); }
  // The stored code; a document outside the section (only damaged postings ask) gets 0.
  uint8_t fieldnorm_id(uint32_t doc) const {
    if (constant_) return *constant_;
    return doc < bytes_.len() ? bytes_[doc] : 0;
  }
  uint32_t fieldnorm(uint32_t doc) const { return id_to_fieldnorm(fieldnorm_id(doc)); }

 private:
  common::HeldBytes bytes_;
  std::optional<uint8_t> constant_;
  uint32_t num_docs_ = 0;
};

class FieldNormReaders {
 public:
  static Result<FieldNormReaders> open(const common::FileSlice& file);
  // The field's reader; none when the file has no section for it.
  Result<std::optional<FieldNormReader>> get_field(Field field) const;

 private:
  explicit FieldNormReaders(std::shared_ptr<const CompositeFile> file) : file_(std::move(file)) {}
  std::shared_ptr<const CompositeFile> file_;
};

class FieldNormsSerializer {
 public:
  explicit FieldNormsSerializer(std::unique_ptr<common::TerminatingWrite> file) : composite_(std::move(file)) {}
  // Writes the field's section. REQUIRES: each field once (stops the program otherwise).
  common::IoResult<void> serialize_field(Field field, std::span<const uint8_t> fieldnorm_ids);
  // Writes the section table and terminates the file.
  common::IoResult<void> close() { return composite_.close(); }

 private:
  CompositeWrite composite_;
};

class FieldNormsWriter {
 public:
  static FieldNormsWriter for_schema(const Schema& schema);

  // Records a field's length in a document; fields outside the schema or without norms
  // are ignored. Documents skipped before get code 0. REQUIRES: each (document, field)
  // once, in document order (stops the program with "Cannot register a given fieldnorm
  // twice" otherwise).
  void record(uint32_t doc, Field field, uint32_t length);
  // Pads every buffer with code 0 up to max_doc.
  void fill_up_to_max_doc(uint32_t max_doc);
  // Hands every buffer, in field order, to the serializer.
  common::IoResult<void> serialize(FieldNormsSerializer& serializer) const;
  const std::optional<std::vector<uint8_t>>& buffer(Field field) const { return buffers_[field.field_id()]; }

 private:
  std::vector<std::optional<std::vector<uint8_t>>> buffers_;
};

}  // namespace teralith
