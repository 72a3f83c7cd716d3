#pragma once

// SegmentSerializer: the writers of every component file of one new segment, opened
// together and closed together: the document store (".store"), the fast-field file
// (".fast", filled by whoever writes the fast fields), the field norms (".fieldnorm") and
// the inverted index (".term", ".idx", ".pos"). The delete file is never written here.
//
// Every file goes through the index's managed directory, so a bundle that fails half-way
// leaves only managed files that no segment names; garbage collection removes them.
//
// Thread safety: a bundle is used by one thread (an indexing worker or a merge).

#include <memory>
#include <optional>

#include "postings/inverted_index_serializer.hpp"
#include "teralith/directory/directory.hpp"
#include "teralith/error.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/index/index.hpp"
#include "teralith/store/store_writer.hpp"

namespace teralith {

class SegmentSerializer {
 public:
  // Opens ".store" (and the store writer with the index's compressor, block size and
  // compressor-thread setting), ".fast", ".fieldnorm", then the inverted index's three
  // files. The first failure is returned; writers opened before it are dropped.
  static Result<SegmentSerializer> for_segment(Segment segment);

  SegmentSerializer(SegmentSerializer&&) noexcept = default;
  SegmentSerializer& operator=(SegmentSerializer&&) noexcept = default;

  const Segment& segment() const { return segment_; }
  StoreWriter& store_writer() { return store_writer_; }
  const StoreWriter& store_writer() const { return store_writer_; }
  common::Write& fast_field_write() { return *fast_field_write_; }
  InvertedIndexSerializer& postings_serializer() { return postings_serializer_; }
  // Takes the field-norms writer out (none when it was taken before); its new owner
  // closes it, and close() below no longer does.
  std::optional<FieldNormsSerializer> extract_fieldnorms_serializer();

  // Closes, in this order: the field norms (when still held), the fast-field file, the
  // inverted index, the document store. The first error is returned at once and the
  // remaining writers are dropped unfinished; the segment must then not be published.
  Result<void> close() &&;

 private:
  SegmentSerializer(Segment segment, StoreWriter store, WritePtr fast, FieldNormsSerializer norms,
                    InvertedIndexSerializer postings)
      : segment_(std::move(segment)),
        store_writer_(std::move(store)),
        fast_field_write_(std::move(fast)),
        fieldnorms_serializer_(std::move(norms)),
        postings_serializer_(std::move(postings)) {}

  Segment segment_;
  StoreWriter store_writer_;
  WritePtr fast_field_write_;
  std::optional<FieldNormsSerializer> fieldnorms_serializer_;
  InvertedIndexSerializer postings_serializer_;
};

}  // namespace teralith
