#pragma once

// DeleteTarget: what a delete operation removes, run on one segment at a time. The index
// writer deletes by term, so the only target is a term's documents, read straight from
// the segment's postings without scoring.
//
// Thread safety: immutable once built; one target is run by several threads at once on
// different segments.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "teralith/error.hpp"
#include "teralith/index/segment_reader.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class DeleteTarget {
 public:
  // Receives the matching documents in increasing order, at most kBatchSize a call.
  using Callback = std::function<void(std::span<const DocId>)>;
  static constexpr size_t kBatchSize = 64;

  virtual ~DeleteTarget() = default;
  // Documents already deleted may be among those reported. An error reading the
  // segment is returned; the callback may have been called for documents before it.
  virtual Result<void> for_each_no_score(const SegmentReader& reader, const Callback& callback) const = 0;
};

// The documents holding `term`. SchemaError "Field {} is not indexed." (the field's name)
// when the term's field has no postings to read.
Result<std::shared_ptr<const DeleteTarget>> term_delete_target(const Schema& schema, const Term& term);

}  // namespace teralith
