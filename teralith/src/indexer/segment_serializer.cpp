/*
 * Opens and closes the set of writers that one new segment needs. for_segment() registers the file
 * names, opens the writers one by one and moves them into the bundle; the caller fills them, and
 * close() finishes them, consuming the bundle. Any failing step ends either sequence early.
 */
#include "indexer/segment_serializer.hpp"

#include "query/bm25_block_max.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// One save of the managed list for all the files of a new segment, before any exists.
Result<void> register_new_files(const Segment& segment) {
  std::vector<std::string> names;
  for (SegmentComponent component : kAllSegmentComponents) {
    // The delete file is left out because this bundle never creates one.
    if (component != SegmentComponent::Delete) names.push_back(segment.meta().relative_path(component));
  }
  auto registered = segment.index().directory().register_managed_files(names);
  if (!registered) return std::unexpected(TeralithError(registered.error()));
  return {};
}

}  // namespace

Result<SegmentSerializer> SegmentSerializer::for_segment(Segment segment) {
  FW_TRY(register_new_files(segment));
  auto store_file = FW_TRY(segment.open_write(SegmentComponent::Store));
  const IndexSettings& settings = segment.index().settings();
  auto store = FW_TRY(StoreWriter::create(std::move(store_file), settings.docstore_compression,
                                          settings.docstore_blocksize, settings.docstore_compress_dedicated_thread));
  auto fast = FW_TRY(segment.open_write(SegmentComponent::FastFields));
  auto norms_file = FW_TRY(segment.open_write(SegmentComponent::FieldNorms));
  FieldNormsSerializer norms(std::move(norms_file));
  auto postings = FW_TRY(InvertedIndexSerializer::open(segment, bm25_block_max_scoring_factory()));
  // The segment is moved only here, since the steps above still open files and read settings
  // through it.
  return SegmentSerializer(std::move(segment), std::move(store), std::move(fast), std::move(norms),
                           std::move(postings));
}

std::optional<FieldNormsSerializer> SegmentSerializer::extract_fieldnorms_serializer() {
  std::optional<FieldNormsSerializer> out = std::move(fieldnorms_serializer_);
  // Moving from an optional leaves it engaged, so without the reset close() would try to close a
  // moved-from writer.
  fieldnorms_serializer_.reset();
  return out;
}

Result<void> SegmentSerializer::close() && {
  if (fieldnorms_serializer_) {
    FW_TRY(fieldnorms_serializer_->close());
  }
  FW_TRY(fast_field_write_->flush());
  // Ownership passes to terminate(), so fast_field_write() must not be used afterwards.
  FW_TRY(common::terminate(std::move(fast_field_write_)));
  FW_TRY(postings_serializer_.close());
  FW_TRY(std::move(store_writer_).close());
  return {};
}

}  // namespace teralith
