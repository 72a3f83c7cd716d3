// Index: the handle through which everything reaches one search index: its managed
// directory, schema, settings, the two analyzer registries and the inventory of live
// segment metas. Cheap to copy: every member is a shared handle, and copies refer to the
// same directory, schema, registries and inventory.
//
// open_index_checking_schema is how the program gets one: it creates the index when the
// folder holds none, and otherwise opens it and insists that the stored schema equals
// the expected one. It takes no lock file and never rewrites an existing index.
//
// Thread safety: an Index is shared between threads freely.

#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "teralith/core/executor.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/index/index_settings.hpp"
#include "teralith/index/segment_component.hpp"
#include "teralith/index/segment_meta.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/tokenizer/text_analyzer.hpp"
#include "teralith/tokenizer/tokenizer_manager.hpp"

namespace teralith {

class Segment;
class IndexReaderBuilder;
class IndexWriter;

class Index {
 public:
  // Cannot fail: a new handle to the meta's schema, a copy of its settings, two new
  // default analyzer registries.
  static Index open_from_metas(ManagedDirectory directory, const IndexMeta& meta, SegmentMetaInventory inventory);
  // Whether the directory holds meta.json.
  static std::expected<bool, OpenReadError> exists(const Directory& directory);

  const ManagedDirectory& directory() const { return *directory_; }
  const Schema& schema() const { return schema_; }
  const IndexSettings& settings() const { return settings_; }
  const TokenizerManager& tokenizers() const { return tokenizers_; }
  const TokenizerManager& fast_field_tokenizers() const { return fast_field_tokenizers_; }
  SegmentMetaInventory& inventory() const { return *inventory_; }
  // Runs per-segment search work: the calling thread, as every index is built.
  const Executor& executor() const { return executor_; }

  // Replace this Index value's registry handles (copies made earlier keep the old ones).
  void set_tokenizers(TokenizerManager manager) { tokenizers_ = std::move(manager); }
  void set_fast_field_tokenizers(TokenizerManager manager) { fast_field_tokenizers_ = std::move(manager); }

  Result<IndexMeta> load_metas() const;
  // The committed segments, in file order.
  Result<std::vector<SegmentMeta>> searchable_segment_metas() const;
  Segment segment(SegmentMeta meta) const;
  // A segment about to be written: a fresh random id, max_doc 0, no deletes, registered.
  Segment new_segment() const;

  // The analyzer this index uses for a text or JSON field: SchemaError "\"name\" is not a
  // text field.", InvalidArgument "No indexing options set for field <entry debug>" or
  // "No Tokenizer found for field <entry debug>"; a field outside the schema gives
  // InvalidArgument too.
  Result<TextAnalyzer> tokenizer_for_field(Field field) const;

  // A reader builder with the engine's defaults (reader/index_reader.hpp).
  IndexReaderBuilder reader_builder() const;
  // The index's single writer (indexer/index_writer.hpp): min(cores, 8) workers, fewer
  // when a worker would get less than 15,000,000 of `memory_budget` bytes.
  Result<IndexWriter> writer(uint64_t memory_budget) const;

 private:
  Index(std::shared_ptr<const ManagedDirectory> directory, Schema schema, IndexSettings settings,
        std::shared_ptr<SegmentMetaInventory> inventory);
  std::shared_ptr<const ManagedDirectory> directory_;
  Schema schema_;
  IndexSettings settings_;
  TokenizerManager tokenizers_;
  TokenizerManager fast_field_tokenizers_;
  std::shared_ptr<SegmentMetaInventory> inventory_;
  Executor executor_ = Executor::single_thread();
};

// An Index paired with one segment's meta.
class Segment {
 public:
  Segment(Index index, SegmentMeta meta) : index_(std::move(index)), meta_(std::move(meta)) {}

  const Index& index() const { return index_; }
  const SegmentMeta& meta() const { return meta_; }
  const SegmentId& id() const { return meta_.id(); }
  const Schema& schema() const { return index_.schema(); }

  // The same index with SegmentMeta::with_max_doc applied.
  Segment with_max_doc(uint32_t max_doc) const { return Segment(index_, meta_.with_max_doc(max_doc)); }
  // Replaces the meta (the delete step installs one with new deletes).
  void set_meta(SegmentMeta meta) { meta_ = std::move(meta); }

  // The component's body (footer checked and removed), or the directory's read error.
  std::expected<common::FileSlice, OpenReadError> open_read(SegmentComponent component) const;
  // A new component file through the managed directory (footer appended on terminate).
  std::expected<WritePtr, OpenWriteError> open_write(SegmentComponent component) const;

 private:
  Index index_;
  SegmentMeta meta_;
};

class IndexBuilder {
 public:
  IndexBuilder();

  IndexBuilder& schema(Schema schema);
  IndexBuilder& settings(IndexSettings settings);
  IndexBuilder& tokenizers(TokenizerManager manager);
  IndexBuilder& fast_field_tokenizers(TokenizerManager manager);

  // InvalidArgument "no schema passed" when no schema is set.
  Result<void> validate() const;
  // IndexBuilderMissingArgument "schema" when no schema is set.
  Result<Schema> get_expect_schema() const;
  const IndexSettings& index_settings() const { return settings_; }
  const TokenizerManager& tokenizer_manager() const { return tokenizers_; }
  const TokenizerManager& fast_field_tokenizer_manager() const { return fast_field_tokenizers_; }

 private:
  std::optional<Schema> schema_;
  IndexSettings settings_;
  TokenizerManager tokenizers_;
  TokenizerManager fast_field_tokenizers_;
};

// Opens the index in `directory` (a folder-backed directory), or creates it with
// `schema` when the folder holds none. An existing index whose schema differs fails with
// SchemaError "An index exists but the schema does not match.".
Result<Index> open_index_checking_schema(std::unique_ptr<Directory> directory, const Schema& schema);

}  // namespace teralith
