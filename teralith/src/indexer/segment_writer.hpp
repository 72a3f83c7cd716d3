#pragma once

// SegmentWriter: builds one new segment in memory and writes it out.
//
// An indexing worker creates one per segment with its memory budget, adds documents in
// order (the n-th added document is document n in every file of the segment), watches
// mem_usage, and finally calls finalize, which writes the field norms, postings, term
// dictionaries, fast fields and document store through the segment's SegmentSerializer
// and hands back each document's opstamp.
//
// The inverted index lives in the term index and postings arena of an IndexingContext
// (see postings/indexing_context.hpp): no heap allocation per term or per token; the
// term key is built in one reusable IndexingTerm.
//
// A document that does not fit the schema or the format's limits (check_document) is
// refused before anything of it is recorded: the writer stays usable and the other
// documents go on. Any other failure of add_document leaves the segment unsound; the
// writer then refuses everything, and its segment is to be dropped unpublished.
//
// Thread safety: used by one thread (the worker that owns it).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "indexer/add_operation.hpp"
#include "indexer/segment_serializer.hpp"
#include "postings/indexing_context.hpp"
#include "postings/indexing_term.hpp"
#include "postings/path_to_unordered_id.hpp"
#include "postings/per_field_postings_writer.hpp"
#include "teralith/error.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/index/index.hpp"
#include "teralith/schema/json_path.hpp"
#include "teralith/schema/json_term.hpp"
#include "teralith/tokenizer/facet_tokenizer.hpp"
#include "teralith/tokenizer/text_analyzer.hpp"

namespace teralith {

class SegmentWriter {
 public:
  // The smallest per-worker budget a segment writer accepts.
  static constexpr uint64_t kMinMemoryBudget = 24579;

  // The term index's table size for a budget: the largest power of two from 2^10 to
  // 2^19 with 24 × slots + 3 <= budget. InvalidArgument "per thread memory budget (={})
  // is too small. Raise the memory budget or lower the number of threads." below
  // kMinMemoryBudget.
  static Result<size_t> compute_table_size(uint64_t memory_budget);

  // Opens the segment's files (SegmentSerializer::for_segment) and looks up each
  // field's analyzer in the index's registry: a text or JSON field's indexing tokenizer,
  // "default" for the others; a name not registered gives SchemaError "Error getting
  // tokenizer for field: {name}".
  static Result<SegmentWriter> for_segment(uint64_t memory_budget, Segment segment);

  SegmentWriter(SegmentWriter&&) noexcept = default;
  SegmentWriter& operator=(SegmentWriter&&) noexcept = default;

  // Indexes, records the fast values of, and stores one document as document max_doc().
  // A refused document (see the header comment) changes nothing. A segment already
  // holding 2^31 − 1 documents refuses more (InvalidArgument).
  Result<void> add_document(const AddOperation& op);
  // The same for a document that check_document has already accepted (the index
  // writer checks each document on its caller's thread).
  Result<void> add_checked_document(const AddOperation& op);

  // Bytes held: 8 per term-index slot, the bytes the arenas (the term index's, the
  // postings', the fast-field writer's) handed out, the fast-field maps, the field-norm
  // buffers, the document store's open block and the opstamps. Arena pages are not
  // counted whole: an empty writer would otherwise report 9 MiB of pages it has not
  // touched, and a worker at the smallest budget would flush tiny segments.
  uint64_t mem_usage() const;
  uint32_t max_doc() const { return max_doc_; }
  const Segment& segment() const { return serializer_.segment(); }

  // Writes every file of the segment and returns the opstamp of each document, by
  // document id. The first error is returned; the segment must then not be published.
  Result<std::vector<Opstamp>> finalize() &&;

 private:
  // Scratch reused for every document.
  struct DocScratch {
    std::vector<std::pair<Field, CompactDocValue>> values;
    IndexingPositionsPerPath json_positions;
    JsonPathWriter json_path;
    FacetTokenizer facet_tokenizer;
  };

  SegmentWriter(SegmentSerializer serializer, size_t table_size, const Schema& schema,
                std::vector<TextAnalyzer> analyzers, FastFieldsWriter fast_fields);

  Result<void> index_document(DocId doc, const CompactDoc& document);
  Result<void> index_field(DocId doc, Field field, std::span<const std::pair<Field, CompactDocValue>> values);
  Result<void> index_text_values(DocId doc, Field field, std::span<const std::pair<Field, CompactDocValue>> values);
  Result<void> index_facets(DocId doc, Field field, std::span<const std::pair<Field, CompactDocValue>> values);
  Result<void> index_json(DocId doc, Field field, const ValueView& value);
  Result<void> index_json_leaf(DocId doc, Field field, const ValueView& value);
  Result<void> record(DocId doc, Field field);
  Result<void> write_postings(const FieldNormReaders& fieldnorms);

  Schema schema_;
  SegmentSerializer serializer_;
  IndexingContext ctx_;
  PerFieldPostingsWriter postings_writers_;
  PathToUnorderedId json_paths_;
  FastFieldsWriter fast_fields_;
  FieldNormsWriter fieldnorms_;
  std::vector<Field> fields_with_norms_;
  std::vector<bool> json_fields_;
  std::vector<TextAnalyzer> analyzers_;
  std::vector<Opstamp> doc_opstamps_;
  IndexingTerm term_;
  DocScratch scratch_;
  uint32_t max_doc_ = 0;
  // Set when a document failed half-way: the segment is no longer sound.
  std::optional<TeralithError> broken_;
};

}  // namespace teralith
