/*
 * Opens the files of one segment and hands out readers over them. Opening loads the composite
 * files, fast fields, field norms and alive set, and fixes the document counts from the segment's
 * metadata and that set. Inverted indexes are not built then but on the first request for a field,
 * and are kept in a cache guarded by a shared mutex. The other members are not changed after
 * opening, so reading them takes no lock.
 */
#include "teralith/index/segment_reader.hpp"

#include <mutex>

#include "index/inverted_index_reader.hpp"
#include "teralith/store/store_reader.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

Result<std::shared_ptr<const CompositeFile>> open_composite(const Segment& segment, SegmentComponent component) {
  const common::FileSlice file = FW_TRY(segment.open_read(component));
  // Each step can fail with its own error; the shared pointer is made only from a file that opened
  // completely.
  CompositeFile composite = FW_TRY(CompositeFile::open(file));
  return std::make_shared<const CompositeFile>(std::move(composite));
}

Result<std::shared_ptr<const FastFieldReaders>> open_fast_fields(const Segment& segment) {
  const common::FileSlice file = FW_TRY(segment.open_read(SegmentComponent::FastFields));
  FastFieldReaders readers = FW_TRY(FastFieldReaders::open(file, segment.schema()));
  return std::make_shared<const FastFieldReaders>(std::move(readers));
}

Result<std::shared_ptr<const FieldNormReaders>> open_fieldnorms(const Segment& segment) {
  const common::FileSlice file = FW_TRY(segment.open_read(SegmentComponent::FieldNorms));
  FieldNormReaders readers = FW_TRY(FieldNormReaders::open(file));
  return std::make_shared<const FieldNormReaders>(std::move(readers));
}

Result<std::optional<common::AliveBitSet>> open_alive_bitset(const Segment& segment) {
  const SegmentMeta& meta = segment.meta();
  // Returns before the delete file is opened, since a segment without deletes need not have one.
  // An empty optional means that every document is alive.
  if (!meta.has_deletes()) return std::optional<common::AliveBitSet>();
  const common::FileSlice file = FW_TRY(segment.open_read(SegmentComponent::Delete));
  const heldbytes::HeldBytes bytes = FW_TRY(file.read_bytes());
  common::AliveBitSet alive = FW_TRY(common::AliveBitSet::open(bytes));
  // The set must describe this segment, or its alive count would lie.
  if (alive.bitset().max_value() != meta.max_doc()) {
    return std::unexpected(TeralithError::data_corruption(
        meta.relative_path(SegmentComponent::Delete),
        "delete file covers " + std::to_string(alive.bitset().max_value()) + " documents, the segment " +
            std::to_string(meta.max_doc())));
  }
  return std::optional<common::AliveBitSet>(std::move(alive));
}

std::optional<common::AliveBitSet> intersect_alive_bitset(std::optional<common::AliveBitSet> own,
                                                          std::optional<common::AliveBitSet> custom) {
  // With both sets present, a document counts as alive only if it is alive in both.
  if (own && custom) return common::intersect_alive_bitsets(std::move(*own), std::move(*custom));
  // Passes on whichever set exists. If neither does, `custom` is empty and so is the result.
  return own ? std::move(own) : std::move(custom);
}

}  // namespace

SegmentReader::SegmentReader(const Segment& segment)
    : segment_id_(segment.id()), schema_(segment.schema()), cache_(std::make_shared<Cache>()) {}

Result<SegmentReader> SegmentReader::open_with_custom_alive_set(const Segment& segment,
                                                                std::optional<common::AliveBitSet> custom_alive) {
  // The constructor sets just the id, the schema and an empty cache. Everything else is filled in
  // below, and a failing step returns its error, so callers never receive a half-filled reader.
  SegmentReader reader(segment);
  reader.termdict_ = FW_TRY(open_composite(segment, SegmentComponent::Terms));
  reader.store_ = FW_TRY(segment.open_read(SegmentComponent::Store));
  reader.store_path_ = segment.meta().relative_path(SegmentComponent::Store);
  reader.postings_ = FW_TRY(open_composite(segment, SegmentComponent::Postings));
  // A segment without a positions file still opens; only fields with postings then fail.
  if (auto positions = segment.open_read(SegmentComponent::Positions)) {
    // A positions file that opens but cannot be parsed is still an error; only a failed open falls
    // back to the empty composite below.
    CompositeFile composite = FW_TRY(CompositeFile::open(*positions));
    reader.positions_ = std::make_shared<const CompositeFile>(std::move(composite));
  } else {
    reader.positions_ = std::make_shared<const CompositeFile>();
  }
  reader.fast_fields_ = FW_TRY(open_fast_fields(segment));
  reader.fieldnorms_ = FW_TRY(open_fieldnorms(segment));
  std::optional<common::AliveBitSet> own = FW_TRY(open_alive_bitset(segment));

  const SegmentMeta& meta = segment.meta();
  reader.alive_ = intersect_alive_bitset(std::move(own), std::move(custom_alive));
  reader.max_doc_ = meta.max_doc();
  // Counted after the intersection, so a custom set lowers num_docs as well. With 100 documents,
  // 10 deleted and 5 others excluded by the custom set, the result is 85, while max_doc stays 100.
  reader.num_docs_ = reader.alive_ ? static_cast<uint32_t>(reader.alive_->num_alive_docs()) : meta.max_doc();
  reader.delete_opstamp_ = meta.delete_opstamp();
  return reader;
}

Result<std::shared_ptr<const InvertedIndexReader>> SegmentReader::inverted_index(Field field) const {
  {
    // Lookups share the lock, so cache hits do not block each other. The block ends before the
    // build starts: build_inverted_index takes the same mutex exclusively, and doing so while
    // still holding it shared would deadlock.
    std::shared_lock lock(cache_->mutex);
    if (auto it = cache_->readers.find(field.field_id()); it != cache_->readers.end()) return it->second;
  }
  return build_inverted_index(field);
}

Result<std::shared_ptr<const InvertedIndexReader>> SegmentReader::build_inverted_index(Field field) const {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const std::optional<IndexRecordOption> option = entry.field_type().index_record_option();
  // Not indexed: an empty reader, and a warning, as asking is most likely a schema mistake.
  if (!option) {
    common::log_warn("teralith::index::segment_reader",
                     [&] { return "Field " + common::debug_quoted(entry.name()) + " does not seem indexed."; });
    // Not stored in the cache, so each further request for this field comes back here and warns
    // again.
    return std::make_shared<const InvertedIndexReader>(InvertedIndexReader::empty(IndexRecordOption::Basic));
  }
  const auto postings = postings_->open_read_with_idx(field.field_id(), 0);
  // An indexed field without a postings entry is treated as having no terms in this segment. That
  // is no error, and the empty reader still reports the field's own option.
  if (!postings) return std::make_shared<const InvertedIndexReader>(InvertedIndexReader::empty(*option));
  const auto terms = termdict_->open_read_with_idx(field.field_id(), 0);
  // Once the postings entry exists, the term dictionary and the positions entry must exist as
  // well, so a missing one is reported as corruption.
  if (!terms) {
    return std::unexpected(TeralithError::data_corruption_comment(
        "Failed to open field " + common::debug_quoted(entry.name()) +
        "'s term dictionary in the composite file. Has the schema been modified?"));
  }
  const auto positions = positions_->open_read_with_idx(field.field_id(), 0);
  // Does not look at the option: an entry is expected even for a field that records no positions.
  if (!positions) {
    return std::unexpected(TeralithError::data_corruption_comment(
        "Failed to open field " + common::debug_quoted(entry.name()) +
        "'s positions in the composite file. Has the schema been modified?"));
  }
  TermDictionary dictionary = FW_TRY(TermDictionary::open(*terms));
  InvertedIndexReader built = FW_TRY(InvertedIndexReader::create(std::move(dictionary), *postings, *positions, *option));
  auto reader = std::make_shared<const InvertedIndexReader>(std::move(built));
  // Taken only now, so that file reads do not hold up other lookups. Two threads may therefore
  // build the same field at once; the later one replaces the cache entry, and the earlier reader
  // stays valid through its shared pointer.
  std::unique_lock lock(cache_->mutex);
  cache_->readers[field.field_id()] = reader;
  return reader;
}

Result<FieldNormReader> SegmentReader::get_fieldnorms_reader(Field field) const {
  std::optional<FieldNormReader> norms = FW_TRY(fieldnorms_->get_field(field));
  // Reading errors have already been returned above. An empty result means that the field has no
  // norms, which is reported as a schema error.
  if (!norms) {
    return std::unexpected(TeralithError::schema_error(
        "Field norm not found for field " + common::debug_quoted(schema_.get_field_name(field)) +
        ". Was the field set to record norm during indexing?"));
  }
  return std::move(*norms);
}

common::IoResult<StoreReader> SegmentReader::get_store_reader(size_t cache_num_blocks) const {
  // Each call opens a separate StoreReader with the given cache size; the stored path goes along
  // with the slice.
  return StoreReader::open(store_, cache_num_blocks, store_path_);
}

std::vector<DocId> SegmentReader::doc_ids_alive() const {
  std::vector<DocId> out;
  // Matches the number of ids pushed: num_docs_ is the alive count, or max_doc_ when there is no
  // alive set.
  out.reserve(num_docs_);
  for (DocId d = 0; d < max_doc_; ++d) {
    // The ids come out in ascending order. With max_doc_ 5 and documents 1 and 3 deleted, the
    // result is 0, 2, 4.
    if (!alive_ || alive_->is_alive(d)) out.push_back(d);
  }
  return out;
}

}  // namespace teralith
