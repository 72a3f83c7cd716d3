#pragma once

// InvertedIndexSerializer: writes a segment's inverted index, its .term, .idx and .pos
// component files, each a composite file with one section per indexed field (see
// field_serializer.hpp for the postings section, term_dictionary.hpp for the term
// section, position_serializer.hpp for the positions section).
//
// Fields are written one after the other: new_field, the field's terms, FieldSerializer::
// close; then close writes each file's section table and footer.
//
// Thread safety: one thread.

#include <memory>
#include <optional>

#include "postings/block_max_scoring.hpp"
#include "postings/field_serializer.hpp"
#include "teralith/directory/composite_file.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

// The record option a field's postings are written with: its indexing option for text
// and JSON-object fields with indexing options, Basic for every other field.
IndexRecordOption postings_record_option(const FieldEntry& entry);

class InvertedIndexSerializer {
 public:
  // Opens the segment's .term, .idx and .pos files for writing, in that order, through
  // the index's managed directory. `weight_factory` builds the per-term BM25 weight of the
  // block maxima. It is required: maxima left at 0 while field norms exist would let
  // block-max pruning drop live documents (new_field refuses such a field).
  static Result<InvertedIndexSerializer> open(const Segment& segment, BlockMaxScoringFactory weight_factory);

  // Starts the field's section in each file. The serializer returned borrows them: only
  // one may be alive at a time, and it must be closed before the next new_field.
  // REQUIRES: the field was not started before; `fieldnorms` outlives the field serializer.
  Result<std::unique_ptr<FieldSerializer>> new_field(Field field, uint64_t total_num_tokens,
                                                     const FieldNormIds* fieldnorms);

  // Closes .term, .idx and .pos in that order; the first error stops and is returned.
  common::IoResult<void> close();

 private:
  InvertedIndexSerializer(std::unique_ptr<CompositeWrite> terms, std::unique_ptr<CompositeWrite> postings,
                          std::unique_ptr<CompositeWrite> positions, Schema schema, BlockMaxScoringFactory factory)
      : terms_write_(std::move(terms)),
        postings_write_(std::move(postings)),
        positions_write_(std::move(positions)),
        schema_(std::move(schema)),
        weight_factory_(std::move(factory)) {}

  std::unique_ptr<CompositeWrite> terms_write_;
  std::unique_ptr<CompositeWrite> postings_write_;
  std::unique_ptr<CompositeWrite> positions_write_;
  Schema schema_;
  BlockMaxScoringFactory weight_factory_;
};

}  // namespace teralith
