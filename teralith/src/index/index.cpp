/*
 * Ties together a managed directory, a schema, settings, tokenizers and an inventory of segment
 * metas, and opens or creates an index from them. The builder gathers the parts needed for
 * creation, with default tokenizers unless others are set. open_index_checking_schema is the path
 * through it all: it either saves new metas or loads the existing ones and compares schemas.
 * Segments then reach their files through the index's directory.
 */
#include "teralith/index/index.hpp"

#include "teralith_common/debug_text.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

Index::Index(std::shared_ptr<const ManagedDirectory> directory, Schema schema, IndexSettings settings,
             std::shared_ptr<SegmentMetaInventory> inventory)
    : directory_(std::move(directory)),
      schema_(std::move(schema)),
      settings_(settings),
      tokenizers_(TokenizerManager::default_manager()),
      fast_field_tokenizers_(TokenizerManager::default_manager()),
      inventory_(std::move(inventory)) {}

// Takes over the directory and inventory by move and puts both behind shared pointers.
Index Index::open_from_metas(ManagedDirectory directory, const IndexMeta& meta, SegmentMetaInventory inventory) {
  return Index(std::make_shared<const ManagedDirectory>(std::move(directory)), meta.schema, meta.index_settings,
               std::make_shared<SegmentMetaInventory>(std::move(inventory)));
}

std::expected<bool, OpenReadError> Index::exists(const Directory& directory) { return directory.exists(kMetaFileName); }

// The qualified name is needed because the member function hides the free function of the same
// name.
Result<IndexMeta> Index::load_metas() const { return teralith::load_metas(*directory_, *inventory_); }

Result<std::vector<SegmentMeta>> Index::searchable_segment_metas() const {
  auto metas = FW_TRY(load_metas());
  return std::move(metas.segments);
}

Segment Index::segment(SegmentMeta meta) const { return Segment(*this, std::move(meta)); }

// The new segment's meta is registered in the index's own inventory under a random id. Nothing is
// written to the directory here.
Segment Index::new_segment() const {
  return segment(SegmentMeta::track(*inventory_, InnerSegmentMeta{SegmentId::generate_random(), 0, std::nullopt}));
}

// Finds the analyzer for a field and gives a separate error for each way this can fail: unknown
// field, not a text type, text without indexing, or a tokenizer name that is not registered.
Result<TextAnalyzer> Index::tokenizer_for_field(Field field) const {
  // Has to come before the entry lookup, which is given the id as it is.
  if (field.field_id() >= schema_.num_fields()) {
    return std::unexpected(TeralithError::invalid_argument("Field " + field.debug() + " is not in the schema."));
  }
  const FieldEntry& entry = schema_.get_field_entry(field);
  const auto* indexing = entry.field_type().indexing_options();
  if (indexing == nullptr) {
    return std::unexpected(TeralithError::schema_error(common::debug_quoted(entry.name()) + " is not a text field."));
  }
  // The pointer says whether the type can hold indexing options at all; the optional behind it
  // says whether they were set.
  if (!indexing->has_value()) {
    return std::unexpected(TeralithError::invalid_argument("No indexing options set for field " + entry.debug()));
  }
  auto analyzer = tokenizers_.get((*indexing)->tokenizer);
  if (!analyzer) return std::unexpected(TeralithError::invalid_argument("No Tokenizer found for field " + entry.debug()));
  return std::move(*analyzer);
}

// The file path comes from the segment's meta and the component, so reading and writing a
// component agree on its name.
std::expected<common::FileSlice, OpenReadError> Segment::open_read(SegmentComponent component) const {
  return index_.directory().open_read(meta_.relative_path(component));
}

std::expected<WritePtr, OpenWriteError> Segment::open_write(SegmentComponent component) const {
  return index_.directory().open_write(meta_.relative_path(component));
}

IndexBuilder::IndexBuilder()
    : tokenizers_(TokenizerManager::default_manager()), fast_field_tokenizers_(TokenizerManager::default_manager()) {}

IndexBuilder& IndexBuilder::schema(Schema schema) {
  schema_ = std::move(schema);
  return *this;
}
IndexBuilder& IndexBuilder::settings(IndexSettings settings) {
  settings_ = settings;
  return *this;
}
IndexBuilder& IndexBuilder::tokenizers(TokenizerManager manager) {
  tokenizers_ = std::move(manager);
  return *this;
}
IndexBuilder& IndexBuilder::fast_field_tokenizers(TokenizerManager manager) {
  fast_field_tokenizers_ = std::move(manager);
  return *this;
}

Result<void> IndexBuilder::validate() const {
  if (!schema_) return std::unexpected(TeralithError::invalid_argument("no schema passed"));
  return {};
}

// Returns a copy, so the builder keeps its schema and can be asked again.
Result<Schema> IndexBuilder::get_expect_schema() const {
  if (!schema_) return std::unexpected(TeralithError::index_builder_missing_argument("schema"));
  return *schema_;
}

Result<Index> open_index_checking_schema(std::unique_ptr<Directory> directory, const Schema& schema) {
  IndexBuilder builder;
  builder.schema(schema);
  // Must run before the next line, which moves the directory away.
  const bool exists = FW_TRY(Index::exists(*directory));
  auto managed = FW_TRY(ManagedDirectory::wrap(std::move(directory)));

  if (!exists) {
    FW_TRY(builder.validate());
    // validate has already returned an error for a missing schema, so value() has one to give.
    const Schema expected = builder.get_expect_schema().value();
    // The metas are saved before the index object is made; if saving fails, no index is returned.
    FW_TRY(save_new_metas(expected, builder.index_settings(), managed));
    Index index = Index::open_from_metas(std::move(managed), IndexMeta::with_schema(expected, builder.index_settings()),
                                         SegmentMetaInventory());
    index.set_tokenizers(builder.tokenizer_manager());
    index.set_fast_field_tokenizers(builder.fast_field_tokenizer_manager());
    return index;
  }

  SegmentMetaInventory inventory;
  // The inventory that load_metas was given is then moved into the index, so both work with the
  // same one.
  auto metas = FW_TRY(load_metas(managed, inventory));
  Index index = Index::open_from_metas(std::move(managed), metas, std::move(inventory));
  index.set_tokenizers(builder.tokenizer_manager());
  auto expected = FW_TRY(builder.get_expect_schema());
  // The stored schema stays in force, and the caller's schema serves only for this comparison. Any
  // difference refuses the index instead of converting it.
  if (!(index.schema() == expected)) {
    return std::unexpected(TeralithError::schema_error("An index exists but the schema does not match."));
  }
  return index;
}

}  // namespace teralith
