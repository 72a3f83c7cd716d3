/*
 * Merges several segments into one by renumbering their alive documents and rewriting each
 * component in the new order. Opening filters out segments without documents, checks each source
 * against its meta and fixes the merged document count. Writing then builds one document mapping,
 * shared by all steps, and produces field norms, postings, stored documents and fast fields in
 * turn. The norms must come first because the postings step reads them back. Each component has to
 * follow the same document order, or a document's parts would end up under different ids.
 */
#include "teralith/indexer/index_merger.hpp"

#include <array>

#include "index/inverted_index_reader.hpp"
#include "indexer/merge_doc_mapping.hpp"
#include "indexer/segment_serializer.hpp"
#include "indexer/term_merger.hpp"
#include "postings/inverted_index_serializer.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/store/store_writer.hpp"
#include "teralith_columnar/columnar/merge.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// A source store is copied block for block only when it has at least this many blocks:
// stacking keeps the source's block boundaries, so a few small blocks would stay small.
constexpr size_t kMinBlocksToStack = 6;
constexpr std::string_view kMergerLog = "teralith::indexer::merger";

TeralithError beyond_segment(const SegmentReader& reader, DocId doc) {
  return TeralithError::data_corruption_comment("posting list of segment " + reader.segment_id().display() +
                                                " names document " + std::to_string(doc) + " beyond its " +
                                                std::to_string(reader.max_doc()) + " documents");
}

// Everything one write shares between its steps.
class MergeWriter {
 public:
  // postings_ gets one slot per reader, so a segment ordinal indexes readers_, postings_ and the
  // mapping's alive sets alike. The buffer sizes are only starting points; both buffers grow on
  // demand.
  MergeWriter(const Schema& schema, std::span<const SegmentReader> readers, uint32_t max_doc)
      : schema_(schema),
        readers_(readers),
        mapping_(MergeDocMapping::build(readers, max_doc)),
        postings_(readers.size(), SegmentPostings::empty()) {
    positions_.reserve(1000);
    deltas_.assign(512, 0);
  }

  // Counts the documents the mapping really lists, which IndexMerger::write compares with the
  // count summed while opening.
  size_t num_docs() const { return mapping_.new_to_old().size(); }
  Result<void> write_fieldnorms(FieldNormsSerializer& serializer);
  Result<void> write_postings(InvertedIndexSerializer& serializer, const FieldNormReaders& merged_norms);
  Result<void> write_storable_fields(StoreWriter& store);
  Result<void> write_fast_fields(common::Write& out);

 private:
  using IndexReaders = std::vector<std::shared_ptr<const InvertedIndexReader>>;

  Result<void> write_postings_for_field(Field field, InvertedIndexSerializer& serializer,
                                        const FieldNormReaders& merged_norms);
  Result<uint64_t> total_num_tokens(Field field, const IndexReaders& indexes) const;
  // Reads the current term's postings; keeps the segments whose documents are not all
  // deleted, and gives their total alive document count.
  Result<uint32_t> collect_postings(const TermMerger& terms, const IndexReaders& indexes, IndexRecordOption option);
  Result<void> write_term_docs(FieldSerializer& field, bool has_freqs);

  // Schema and readers are borrowed from the IndexMerger and must outlive this object.
  const Schema& schema_;
  std::span<const SegmentReader> readers_;
  MergeDocMapping mapping_;
  // One posting list per source segment, read into again for every term: building one
  // per term and segment cost more than reading its few documents.
  std::vector<SegmentPostings> postings_;
  // The segments whose postings_ hold the current term, in segment order.
  std::vector<uint32_t> kept_;
  // Scratch space for one document's positions and their differences, kept as members so that
  // their memory is reused across documents and terms.
  std::vector<uint32_t> positions_;
  std::vector<uint32_t> deltas_;
};

// Writes one norm byte per merged document for each field that has norms. The bytes are copied as
// ids, without decoding them to lengths.
Result<void> MergeWriter::write_fieldnorms(FieldNormsSerializer& serializer) {
  std::vector<uint8_t> buffer;
  buffer.reserve(mapping_.new_to_old().size());
  std::vector<FieldNormReader> sources;
  for (uint32_t id = 0; id < schema_.num_fields(); ++id) {
    const Field field(id);
    if (!schema_.get_field_entry(field).has_fieldnorms()) continue;
    sources.clear();
    for (const SegmentReader& reader : readers_) {
      FieldNormReader norms = FW_TRY(reader.get_fieldnorms_reader(field));
      sources.push_back(std::move(norms));
    }
    buffer.clear();
    // Walking new_to_old puts the byte of new document n at index n, and deleted documents drop
    // out because they are not listed.
    for (const DocAddress& a : mapping_.new_to_old()) buffer.push_back(sources[a.segment_ord].fieldnorm_id(a.doc_id));
    FW_TRY(serializer.serialize_field(field, buffer));
  }
  FW_TRY(serializer.close());
  return {};
}

Result<void> MergeWriter::write_postings(InvertedIndexSerializer& serializer, const FieldNormReaders& merged_norms) {
  for (uint32_t id = 0; id < schema_.num_fields(); ++id) {
    const Field field(id);
    if (!schema_.get_field_entry(field).is_indexed()) continue;
    FW_TRY(write_postings_for_field(field, serializer, merged_norms));
  }
  return {};
}

// Gives the field's token count over alive documents, which new_field needs before any term is
// written. A segment without deletes gives its recorded total; one with deletes is recounted from
// its norms or, lacking those, scaled. The result can therefore be an estimate.
Result<uint64_t> MergeWriter::total_num_tokens(Field field, const IndexReaders& indexes) const {
  uint64_t total = 0;
  for (size_t s = 0; s < readers_.size(); ++s) {
    const SegmentReader& reader = readers_[s];
    const uint64_t recorded = indexes[s]->total_num_tokens();
    if (reader.max_doc() == reader.num_docs()) {
      total += recorded;
      continue;
    }
    const std::optional<FieldNormReader> norms = FW_TRY(reader.fieldnorms_readers().get_field(field));
    if (!norms) {
      // No lengths to count from: the alive share of the recorded total.
      total += static_cast<uint64_t>(static_cast<double>(recorded) * reader.num_docs() / reader.max_doc());
      continue;
    }
    // Counts alive documents per norm id, then multiplies by the length each id stands for: 3
    // documents with id 10 add 3 * FIELD_NORMS_TABLE[10].
    std::array<uint64_t, 256> histogram{};
    for (DocId d = 0; d < reader.max_doc(); ++d) {
      if (mapping_.new_id(static_cast<uint32_t>(s), d) != MergeDocMapping::kNoNewId) ++histogram[norms->fieldnorm_id(d)];
    }
    for (size_t id = 0; id < histogram.size(); ++id) total += histogram[id] * FIELD_NORMS_TABLE[id];
  }
  return total;
}

// Walks the union of the sources' terms for one field. For each term, collect_postings loads the
// lists and counts alive documents, and write_term_docs then writes them. The count has to come
// first because new_term takes it before the first document.
Result<void> MergeWriter::write_postings_for_field(Field field, InvertedIndexSerializer& serializer,
                                                   const FieldNormReaders& merged_norms) {
  common::StepTimer timer(kMergerLog, "write-postings-for-field");
  const IndexRecordOption option = postings_record_option(schema_.get_field_entry(field));
  IndexReaders indexes;
  std::vector<TermDictionary> dictionaries;
  for (const SegmentReader& reader : readers_) {
    std::shared_ptr<const InvertedIndexReader> index = FW_TRY(reader.inverted_index(field));
    // Dictionaries and indexes are filled in reader order, so the segment ordinals that TermMerger
    // reports are valid for both.
    dictionaries.push_back(index->terms());
    indexes.push_back(std::move(index));
  }
  TermMerger terms = FW_TRY(TermMerger::create(std::move(dictionaries)));
  const uint64_t tokens = FW_TRY(total_num_tokens(field, indexes));
  const std::optional<FieldNormReader> norms = FW_TRY(merged_norms.get_field(field));
  std::unique_ptr<FieldSerializer> out = FW_TRY(serializer.new_field(field, tokens, norms ? &*norms : nullptr));

  while (true) {
    const bool more = FW_TRY(terms.advance());
    if (!more) break;
    const uint32_t doc_freq = FW_TRY(collect_postings(terms, indexes, option));
    if (doc_freq == 0) continue;  // every document holding the term is deleted
    // A nonzero doc_freq means at least one segment was kept, so front() is valid. The first kept
    // segment decides for the term and the others must agree, since the term is written with a
    // single has_freqs flag.
    const bool has_freqs = !postings_[kept_.front()].block_cursor().freqs().empty();
    for (const uint32_t k : kept_) {
      if (postings_[k].block_cursor().freqs().empty() == has_freqs) {
        return std::unexpected(TeralithError::data_corruption_comment("Term freqs are inconsistent across segments"));
      }
    }
    FW_TRY(out->new_term(terms.key(), doc_freq, has_freqs));
    FW_TRY(write_term_docs(*out, has_freqs));
    FW_TRY(out->close_term());
  }
  FW_TRY(out->close());
  return {};
}

// Leaves kept_ and the matching postings_ slots ready for write_term_docs. Slots of segments not
// in kept_ may still hold an earlier term's list and must not be read.
Result<uint32_t> MergeWriter::collect_postings(const TermMerger& terms, const IndexReaders& indexes,
                                               IndexRecordOption option) {
  kept_.clear();
  uint32_t total = 0;
  for (const TermOrdinal& t : terms.current()) {
    const TermDictionary& dictionary = terms.dictionary(t.segment_ord);
    // Checked before the lookup, so that a damaged dictionary gives an error rather than a read
    // with an ordinal out of range.
    if (t.term_ord >= dictionary.num_terms()) {
      return std::unexpected(TeralithError::data_corruption_comment(
          "term ordinal " + std::to_string(t.term_ord) + " beyond the dictionary's " +
          std::to_string(dictionary.num_terms()) + " terms"));
    }
    const TermInfo info = FW_TRY(dictionary.term_info_from_ord(t.term_ord));
    SegmentPostings& postings = postings_[t.segment_ord];
    FW_TRY(indexes[t.segment_ord]->read_postings_from_terminfo_into(info, option, postings));
    const std::optional<common::AliveBitSet>& alive = mapping_.alive_sets()[t.segment_ord];
    // The recorded frequency includes deleted documents, so with an alive set the list is counted
    // against it. The sum must equal the number of documents write_term_docs will write.
    const uint32_t doc_freq = alive ? postings.doc_freq_given_deletes(*alive) : postings.doc_freq();
    if (doc_freq == 0) continue;
    total += doc_freq;
    kept_.push_back(t.segment_ord);
  }
  return total;
}

// Writes the current term's documents segment by segment. Taking kept_ in segment order, with each
// list in document order, keeps the new ids in the order of the mapping. This consumes the
// postings, so collect_postings must run again before the next term.
Result<void> MergeWriter::write_term_docs(FieldSerializer& field, bool has_freqs) {
  for (const uint32_t k : kept_) {
    const SegmentReader& reader = readers_[k];
    SegmentPostings& postings = postings_[k];
    // Without deletes the documents only shift: no table to look each one up in.
    const bool shifted = !mapping_.alive_sets()[k];
    // If the segment's first new id is 100, its document 7 becomes 107.
    const uint32_t first_new_id = mapping_.first_new_id(k);
    for (DocId d = postings.doc(); d != DOC_END; d = postings.advance()) {
      // Must precede the renumbering: a shifted id past the end would silently fall on a document
      // of the next segment, and new_id would be asked about a document the segment lacks.
      if (d >= reader.max_doc()) return std::unexpected(beyond_segment(reader, d));
      const uint32_t new_id = shifted ? first_new_id + d : mapping_.new_id(k, d);
      if (new_id == MergeDocMapping::kNoNewId) continue;
      uint32_t term_freq = 0;
      size_t num_deltas = 0;
      // Without frequencies, the document is written with a term frequency of 0 and an empty span
      // of deltas.
      if (has_freqs) {
        positions_.clear();
        FW_TRY(postings.append_positions_with_offset(0, positions_));
        term_freq = postings.term_freq();
        num_deltas = positions_.size();
        // The buffer never shrinks, so entries past num_deltas can be left over from an earlier
        // document; first(num_deltas) below cuts them off.
        if (deltas_.size() < num_deltas) deltas_.resize(num_deltas);
        uint32_t previous = 0;
        for (size_t i = 0; i < num_deltas; ++i) {
          // Each position is stored as its distance from the one before, the first from zero: 3,
          // 7, 12 becomes 3, 4, 5.
          deltas_[i] = positions_[i] - previous;
          previous = positions_[i];
        }
      }
      FW_TRY(field.write_doc(new_id, term_freq, std::span(deltas_).first(num_deltas)));
    }
    // Damage ends a posting list early; merging what was read would lose documents.
    if (postings.corruption()) return std::unexpected(*postings.corruption());
  }
  return {};
}

// Appends stored documents reader by reader. The store receives no ids, so a document's place in
// this sequence must match its new id.
Result<void> MergeWriter::write_storable_fields(StoreWriter& store) {
  common::StepTimer timer(kMergerLog, "write-storable-fields");
  common::log_debug(kMergerLog, "write-storable-field");
  for (const SegmentReader& reader : readers_) {
    StoreReader source = FW_TRY(reader.get_store_reader(1));
    const std::vector<Checkpoint> checkpoints = FW_TRY(source.block_checkpoints());
    // Stacking takes whole blocks as they are. It therefore needs a source without deletes, or
    // deleted documents would come along, and the same compressor on both sides, because the
    // blocks are not compressed again.
    if (reader.max_doc() == reader.num_docs() && checkpoints.size() >= kMinBlocksToStack &&
        source.decompressor() == store.compressor()) {
      FW_TRY(store.stack(std::move(source)));
      continue;
    }
    const std::optional<common::AliveBitSet>& alive = reader.alive_bitset();
    // Passing over deleted documents here mirrors the mapping, which gives them no new id. The
    // bytes are copied without parsing the document.
    RawDocIter docs = source.iter_raw(alive ? &*alive : nullptr);
    while (auto doc = docs.next()) {
      if (!*doc) return std::unexpected(std::move(doc->error()));
      FW_TRY(store.store_bytes((*doc)->as_span()));
    }
  }
  return {};
}

// Merges the columns of all sources in the mapping's row order. Columns that the schema declares
// fast are passed as required, with their type, alongside whatever the sources contain.
Result<void> MergeWriter::write_fast_fields(common::Write& out) {
  common::StepTimer timer(kMergerLog, "write-fast-fields");
  std::vector<std::pair<std::string, columnar::ColumnType>> required;
  for (const FieldEntry& entry : schema_.fields()) {
    const auto [fast, type] = fast_field_column(entry.field_type());
    if (fast && type) required.emplace_back(entry.name(), *type);
  }
  // Plain pointers into readers_, valid for the length of the merge call.
  std::vector<const columnar::ColumnarReader*> columnars;
  for (const SegmentReader& reader : readers_) columnars.push_back(&reader.fast_fields().columnar());
  FW_TRY(columnar::merge_columnar(columnars, required, mapping_.row_order(readers_), out));
  return {};
}

// Opens a source whose meta promises alive documents, and checks that what it holds
// agrees with that meta before documents are renumbered from it.
Result<SegmentReader> open_source(const Segment& segment, std::optional<common::AliveBitSet> alive) {
  const uint32_t max_doc = segment.meta().max_doc();
  // The alive set is indexed by document id, so one made for a different document count cannot
  // belong to this segment.
  if (alive && alive->bitset().max_value() != max_doc) {
    return std::unexpected(TeralithError::invalid_argument(
        "alive set of " + std::to_string(alive->bitset().max_value()) + " documents for segment " +
        segment.id().display() + " of " + std::to_string(max_doc)));
  }
  SegmentReader reader = FW_TRY(SegmentReader::open_with_custom_alive_set(segment, std::move(alive)));
  const uint32_t rows = reader.fast_fields().columnar().num_rows();
  // Rows are matched to documents by number alone, so a differing count would shift or lose values
  // in the merged columns.
  if (rows != max_doc) {
    return std::unexpected(TeralithError::data_corruption(
        segment.meta().relative_path(SegmentComponent::FastFields),
        "fast fields hold " + std::to_string(rows) + " rows, the segment " + std::to_string(max_doc) + " documents"));
  }
  return reader;
}

}  // namespace

// The limit itself is refused: a total equal to kMaxMergedDocs fails and one less passes. Taking
// 64 bits lets the caller add up large segments without wrapping before this test.
Result<uint32_t> check_merged_doc_count(uint64_t total_alive_docs) {
  if (total_alive_docs >= kMaxMergedDocs) {
    return std::unexpected(TeralithError::invalid_argument(
        "The segment resulting from this merge would have " + std::to_string(total_alive_docs) +
        " docs,which exceeds the limit " + std::to_string(kMaxMergedDocs) + "."));
  }
  return static_cast<uint32_t>(total_alive_docs);
}

Result<IndexMerger> IndexMerger::open(Schema schema, std::span<const Segment> segments) {
  // One empty entry per segment means that no custom alive set is given.
  return open_with_custom_alive_set(std::move(schema), segments,
                                    std::vector<std::optional<common::AliveBitSet>>(segments.size()));
}

// alive_sets runs parallel to segments: entry i belongs to segment i and is moved into its reader.
// An error in any source fails the whole open.
Result<IndexMerger> IndexMerger::open_with_custom_alive_set(
    Schema schema, std::span<const Segment> segments, std::vector<std::optional<common::AliveBitSet>> alive_sets) {
  if (alive_sets.size() != segments.size()) {
    return std::unexpected(TeralithError::invalid_argument(
        std::to_string(alive_sets.size()) + " alive sets for " + std::to_string(segments.size()) + " segments"));
  }
  std::vector<SegmentReader> readers;
  uint64_t total = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    // An empty segment is skipped together with its alive set, so from here on ordinals count
    // readers, not the segments passed in: if the first of three is empty, the second becomes
    // reader 0.
    if (segments[i].meta().num_docs() == 0) continue;
    SegmentReader reader = FW_TRY(open_source(segments[i], std::move(alive_sets[i])));
    // num_docs comes from the opened reader rather than the meta, so deletes in a custom alive set
    // are reflected in the total.
    total += reader.num_docs();
    readers.push_back(std::move(reader));
  }
  const uint32_t max_doc = FW_TRY(check_merged_doc_count(total));
  return IndexMerger(std::move(schema), std::move(readers), max_doc);
}

// Consumes the merger and the serializer and returns the merged document count. A failing step
// returns at once, leaving the serializer unclosed.
Result<uint32_t> IndexMerger::write(SegmentSerializer serializer) && {
  MergeWriter writer(schema_, readers_, max_doc_);
  // The count was summed from the readers and the mapping was built from their alive sets; if they
  // disagree, the components would differ in length, so stop before writing anything.
  if (writer.num_docs() != max_doc_) {
    return std::unexpected(TeralithError::internal_error("merge maps " + std::to_string(writer.num_docs()) +
                                                         " documents, its sources count " + std::to_string(max_doc_)));
  }
  common::log_debug(kMergerLog, "write-fieldnorms");
  // Taking the norms serializer out lets write_fieldnorms finish and close that file while the
  // rest of the serializer stays in use.
  if (std::optional<FieldNormsSerializer> norms = serializer.extract_fieldnorms_serializer()) {
    FW_TRY(writer.write_fieldnorms(*norms));
  }
  common::log_debug(kMergerLog, "write-postings");
  // The postings' block maxima need the merged lengths: read back what was just written.
  const common::FileSlice norms_file = FW_TRY(serializer.segment().open_read(SegmentComponent::FieldNorms));
  const FieldNormReaders merged_norms = FW_TRY(FieldNormReaders::open(norms_file));
  FW_TRY(writer.write_postings(serializer.postings_serializer(), merged_norms));
  common::log_debug(kMergerLog, "write-storagefields");
  FW_TRY(writer.write_storable_fields(serializer.store_writer()));
  common::log_debug(kMergerLog, "write-fastfields");
  FW_TRY(writer.write_fast_fields(serializer.fast_field_write()));
  common::log_debug(kMergerLog, "close-serializer");
  // Closed only after all components have been written, so an earlier error never reports a
  // document count.
  FW_TRY(std::move(serializer).close());
  return max_doc_;
}

}  // namespace teralith
