// FieldNormIds: one field's field-norm ids (one byte per document) in one segment, as the
// postings see them. FieldNormReader (fieldnorm/fieldnorm.hpp), which the segment reader
// hands out, is the one over a segment's ".fieldnorm" file.
//
// Thread safety: implementations are read-only once built.

#pragma once

#include <cstdint>

#include "teralith/postings/doc_set.hpp"

namespace teralith {

class FieldNormIds {
 public:
  virtual ~FieldNormIds() = default;
  // The number of documents the ids cover.
  virtual uint32_t num_docs() const = 0;
  // REQUIRES: doc < num_docs().
  virtual uint8_t fieldnorm_id(DocId doc) const = 0;
};

}  // namespace teralith
