// SegmentReader: read access to one committed segment.
//
// Opening opens every component file once through the index's managed directory (which
// checks each footer), parses only their tables (the ".term", ".idx", ".pos" and
// ".fieldnorm" composite directories, the ".fast" columnar footer and the delete file's
// alive set) and keeps the rest as shared file slices; nothing else is read until asked
// for. Per field it hands out an InvertedIndexReader (index/inverted_index_reader.hpp),
// built on first request and cached for the life of the reader.
//
// Thread safety: shared by every thread searching its searcher; everything but the
// inverted-index cache is immutable, and the cache takes its own read-write lock (never
// held while a reader is built, so two threads may both build one; the later insertion
// stays).

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "teralith/directory/composite_file.hpp"
#include "teralith/error.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/index/index.hpp"
#include "teralith/schema/field.hpp"
#include "teralith_common/alive_bitset.hpp"
#include "teralith_common/file_slice.hpp"

namespace teralith {

class InvertedIndexReader;
class StoreReader;

class SegmentReader {
 public:
  static Result<SegmentReader> open(const Segment& segment) { return open_with_custom_alive_set(segment, std::nullopt); }
  // `custom_alive` is intersected with the segment's own deletes.
  // REQUIRES: a custom set covers the segment's max_doc documents.
  static Result<SegmentReader> open_with_custom_alive_set(const Segment& segment,
                                                          std::optional<common::AliveBitSet> custom_alive);

  // The field's reader. A field that is not indexed gives an empty reader (Basic) and is
  // not cached; an indexed field without postings in this segment gives an empty reader
  // with the field's option. Postings without a dictionary or positions section are
  // DataCorruption ("... Has the schema been modified?").
  Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const;
  // SchemaError "Field norm not found for field \"name\". Was the field set to record
  // norm during indexing?" when the field has no section.
  Result<FieldNormReader> get_fieldnorms_reader(Field field) const;
  // A StoreReader over the ".store" file with `cache_num_blocks` cached blocks.
  common::IoResult<StoreReader> get_store_reader(size_t cache_num_blocks) const;

  // The alive documents in increasing order.
  std::vector<DocId> doc_ids_alive() const;

  const SegmentId& segment_id() const { return segment_id_; }
  std::optional<Opstamp> delete_opstamp() const { return delete_opstamp_; }
  uint32_t max_doc() const { return max_doc_; }
  uint32_t num_docs() const { return num_docs_; }
  uint32_t num_deleted_docs() const { return max_doc_ - num_docs_; }
  const Schema& schema() const { return schema_; }
  const std::optional<common::AliveBitSet>& alive_bitset() const { return alive_; }
  const FastFieldReaders& fast_fields() const { return *fast_fields_; }
  const FieldNormReaders& fieldnorms_readers() const { return *fieldnorms_; }

 private:
  struct Cache {
    mutable std::shared_mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<const InvertedIndexReader>> readers;
  };
  explicit SegmentReader(const Segment& segment);
  Result<std::shared_ptr<const InvertedIndexReader>> build_inverted_index(Field field) const;

  SegmentId segment_id_;
  std::optional<Opstamp> delete_opstamp_;
  uint32_t max_doc_ = 0;
  uint32_t num_docs_ = 0;
  Schema schema_;
  std::shared_ptr<const CompositeFile> termdict_;
  std::shared_ptr<const CompositeFile> postings_;
  std::shared_ptr<const CompositeFile> positions_;
  std::shared_ptr<const FieldNormReaders> fieldnorms_;
  std::shared_ptr<const FastFieldReaders> fast_fields_;
  common::FileSlice store_;
  std::optional<common::AliveBitSet> alive_;
  std::shared_ptr<Cache> cache_;
  std::filesystem::path store_path_;
};

}  // namespace teralith
