/*
 * Turns documents into in-memory postings, field norms, fast values and stored documents, then
 * writes them out as one segment. A document's values are sorted by field, and each run of one
 * field goes to index_field, which picks the path for text, facets, JSON or plain values. Those
 * paths build keys in the shared term_ and pass them to the field's postings writer, which works
 * on ctx_. A failure part-way through a document sets broken_, after which adding and finalizing
 * both return that first error.
 */
#include "indexer/segment_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "indexer/document_check.hpp"
#include "postings/term_offsets.hpp"
#include "teralith/tokenizer/tokenized_string.hpp"
#include "teralith_common/log.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using FieldValues = std::span<const std::pair<Field, CompactDocValue>>;

constexpr size_t kMinTableSize = size_t{1} << 10;
constexpr size_t kMaxTableSize = size_t{1} << 19;
constexpr uint32_t kMaxDocsPerSegment = DOC_END;  // document ids stay below DOC_END
constexpr std::string_view kSegmentWriterLog = "teralith::indexer::segment_writer";

// Dates are indexed to the second, cut toward zero.
int64_t date_to_indexed_nanos(common::DateTime date) {
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // Integer division drops the fraction: 1,999,999,999 becomes 1,000,000,000, and -1,500,000,000
  // becomes -1,000,000,000, so fractions before the epoch round up.
  return date.into_timestamp_nanos() / kNanosPerSecond * kNanosPerSecond;
}

std::optional<std::string> analyzer_name(const FieldEntry& entry) {
  const auto* indexing = entry.field_type().indexing_options();
  if (indexing != nullptr && indexing->has_value()) return (*indexing)->tokenizer;
  return std::nullopt;
}

// Stable, and an insertion sort for the handful of values most documents have.
void sort_by_field(std::vector<std::pair<Field, CompactDocValue>>& values) {
  auto by_field = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (values.size() <= 20) {
    for (size_t i = 1; i < values.size(); ++i) {
      // Swapping stops at an equal field, since by_field is strict, so values of one field keep
      // the document's order. index_text_values relies on that order for its running positions.
      for (size_t j = i; j > 0 && by_field(values[j], values[j - 1]); --j) std::swap(values[j], values[j - 1]);
    }
    return;
  }
  std::stable_sort(values.begin(), values.end(), by_field);
}

}  // namespace

Result<size_t> SegmentWriter::compute_table_size(uint64_t memory_budget) {
  if (memory_budget < kMinMemoryBudget) {
    return std::unexpected(TeralithError::invalid_argument(
        "per thread memory budget (=" + std::to_string(memory_budget) +
        ") is too small. Raise the memory budget or lower the number of threads."));
  }
  // A budget of 1,000,000 gives 999,997 / 24 = 41,666 slots, cut to the power of two 32,768. At
  // the minimum, 24,576 / 24 is exactly 1024. The check above also keeps the subtraction from
  // wrapping below zero.
  const uint64_t fits = (memory_budget - 3) / 24;
  return std::clamp<size_t>(std::bit_floor(fits), kMinTableSize, kMaxTableSize);
}

Result<SegmentWriter> SegmentWriter::for_segment(uint64_t memory_budget, Segment segment) {
  const size_t table_size = FW_TRY(compute_table_size(memory_budget));
  auto serializer = FW_TRY(SegmentSerializer::for_segment(segment));
  const Index& index = segment.index();
  const Schema& schema = index.schema();
  std::vector<TextAnalyzer> analyzers;
  analyzers.reserve(schema.num_fields());
  // One analyzer per field in schema order, for fields without text too, so that analyzers_ can be
  // indexed by field id.
  for (const FieldEntry& entry : schema.fields()) {
    auto analyzer = index.tokenizers().get(analyzer_name(entry).value_or("default"));
    if (!analyzer) {
      return std::unexpected(TeralithError::schema_error("Error getting tokenizer for field: " + entry.name()));
    }
    analyzers.push_back(std::move(*analyzer));
  }
  auto fast_fields = FW_TRY(FastFieldsWriter::from_schema_and_tokenizer_manager(schema, index.fast_field_tokenizers()));
  return SegmentWriter(std::move(serializer), table_size, schema, std::move(analyzers), std::move(fast_fields));
}

SegmentWriter::SegmentWriter(SegmentSerializer serializer, size_t table_size, const Schema& schema,
                             std::vector<TextAnalyzer> analyzers, FastFieldsWriter fast_fields)
    : schema_(schema),
      serializer_(std::move(serializer)),
      ctx_(table_size),
      postings_writers_(schema),
      fast_fields_(std::move(fast_fields)),
      fieldnorms_(FieldNormsWriter::for_schema(schema)),
      analyzers_(std::move(analyzers)) {
  for (uint32_t f = 0; f < schema.num_fields(); ++f) {
    const FieldEntry& entry = schema.get_field_entry(Field(f));
    json_fields_.push_back(entry.field_type().kind() == FieldType::Kind::JsonObject);
    if (entry.has_fieldnorms()) fields_with_norms_.push_back(Field(f));
  }
  doc_opstamps_.reserve(1000);
}

Result<void> SegmentWriter::add_document(const AddOperation& op) {
  if (broken_) return std::unexpected(*broken_);
  FW_TRY(check_document(schema_, op.document));
  return add_checked_document(op);
}

Result<void> SegmentWriter::add_checked_document(const AddOperation& op) {
  if (broken_) return std::unexpected(*broken_);
  // Checked before anything is recorded, so a full segment refuses the document without setting
  // broken_ and can still be finalized.
  if (max_doc_ >= kMaxDocsPerSegment) {
    return std::unexpected(TeralithError::invalid_argument("a segment holds at most " +
                                                           std::to_string(kMaxDocsPerSegment) + " documents"));
  }
  // From here on a failure leaves parts of the document recorded.
  auto added = [&]() -> Result<void> {
    FW_TRY(fast_fields_.add_document(op.document));
    FW_TRY(index_document(max_doc_, op.document));
    FW_TRY(serializer_.store_writer().store(op.document, schema_));
    return {};
  }();
  // The lambda gathers the early returns of FW_TRY into one result, so a failure in any of the
  // three steps is noted here. Nothing undoes the steps already taken, so the whole segment is
  // given up.
  if (!added) {
    broken_ = added.error();
    return added;
  }
  doc_opstamps_.push_back(op.opstamp);
  ++max_doc_;
  return {};
}

Result<void> SegmentWriter::index_document(DocId doc, const CompactDoc& document) {
  auto& values = scratch_.values;
  values.clear();
  for (const auto& field_value : document.field_values()) values.push_back(field_value);
  // Brings a field's values together even when the document mixes them: fields 2, 0, 2 become the
  // runs 0 and 2, 2. A field's norm can then be recorded once, over all its values.
  sort_by_field(values);
  const FieldValues all(values);
  for (size_t start = 0; start < all.size();) {
    size_t end = start + 1;
    while (end < all.size() && all[end].first == all[start].first) ++end;
    FW_TRY(index_field(doc, all[start].first, all.subspan(start, end - start)));
    start = end;
  }
  return {};
}

Result<void> SegmentWriter::index_field(DocId doc, Field field, FieldValues values) {
  const FieldEntry& entry = schema_.get_field_entry(field);
  if (!entry.is_indexed()) return {};
  term_.clear_with_field(field);
  using K = FieldType::Kind;
  const K kind = entry.field_type().kind();
  if (kind == K::Str) return index_text_values(doc, field, values);
  if (kind == K::Facet) return index_facets(doc, field, values);
  if (kind == K::JsonObject) {
    // Positions and path belong to one field of one document, so they are reset here and then
    // shared by all its JSON values. The dot setting follows the field, as the path writer is
    // reused between fields.
    scratch_.json_positions.clear();
    scratch_.json_path.clear();
    scratch_.json_path.set_expand_dots(entry.field_type().json_object_options()->expand_dots_enabled);
    for (const auto& [f, value] : values) FW_TRY(index_json(doc, field, value.as_value()));
    return {};
  }
  for (const auto& [f, compact] : values) {
    const ValueView value = compact.as_value();
    // The optionals are dereferenced unchecked, so each value's kind must already match the
    // field's; add_checked_document leaves that to its caller.
    switch (kind) {
      case K::U64: term_.set_u64(*value.as_u64()); break;
      case K::I64: term_.set_i64(*value.as_i64()); break;
      case K::F64: term_.set_f64(*value.as_f64()); break;
      case K::Bool: term_.set_bool(*value.as_bool()); break;
      case K::Date: term_.set_i64(date_to_indexed_nanos(*value.as_date())); break;
      case K::Bytes: term_.set_bytes(*value.as_bytes()); break;
      case K::IpAddr: term_.set_ip_addr(*value.as_ip_addr()); break;
      default: break;
    }
    FW_TRY(record(doc, field));
  }
  // Text records its own norm, and facets and JSON record none, so this serves the plain kinds.
  // The norm is the number of values: a field given three integers gets 3.
  if (entry.has_fieldnorms()) fieldnorms_.record(doc, field, static_cast<uint32_t>(values.size()));
  return {};
}

Result<void> SegmentWriter::record(DocId doc, Field field) {
  FW_TRY(postings_writers_.get_for_field(field).record_term(doc, 0, term_.bytes(), ctx_));
  return {};
}

Result<void> SegmentWriter::index_text_values(DocId doc, Field field, FieldValues values) {
  PostingsWriter& writer = postings_writers_.get_for_field(field);
  // One position is carried through all the values, so token positions run on from value to value
  // and num_tokens adds up: values of 3 and 2 tokens give a norm of 5.
  IndexingPosition position;
  for (const auto& [f, compact] : values) {
    const ValueView value = compact.as_value();
    if (auto text = value.as_str()) {
      BoxTokenStream stream = analyzers_[field.field_id()].token_stream(*text);
      FW_TRY(writer.index_text(doc, stream.inner(), term_, ctx_, position));
    } else if (const PreTokenizedString* pre = value.as_pre_tok_str()) {
      PreTokenizedStream stream(*pre);
      FW_TRY(writer.index_text(doc, stream, term_, ctx_, position));
    }
  }
  if (schema_.get_field_entry(field).has_fieldnorms()) fieldnorms_.record(doc, field, position.num_tokens);
  return {};
}

Result<void> SegmentWriter::index_facets(DocId doc, Field field, FieldValues values) {
  PostingsWriter& writer = postings_writers_.get_for_field(field);
  for (const auto& [f, compact] : values) {
    // Unlike text, each facet starts from a fresh position.
    IndexingPosition position;
    FacetTokenStream stream = scratch_.facet_tokenizer.token_stream(*compact.as_value().as_facet());
    FW_TRY(writer.index_text(doc, stream, term_, ctx_, position));
  }
  return {};
}

// Walks the value depth first, with json_path holding the keys from the root to the current value.
// Array elements add nothing to the path, so {"a":[1,2]} records both numbers under the same one.
// Null yields no term.
Result<void> SegmentWriter::index_json(DocId doc, Field field, const ValueView& value) {
  switch (value.kind()) {
    case ValueKind::Null: return {};
    case ValueKind::Array:
      for (auto it = *value.as_array(); auto element = it.next();) FW_TRY(index_json(doc, field, *element));
      return {};
    case ValueKind::Object:
      for (auto it = *value.as_object(); auto entry = it.next();) {
        // 0x00 ends the path in dictionary keys; a key holding one cannot be indexed.
        if (entry->first.find('\0') != std::string_view::npos) continue;
        scratch_.json_path.push(entry->first);
        auto indexed = index_json(doc, field, entry->second);
        // Popped before the error check, so the path is restored on failure as well; FW_TRY around
        // the call would return with the key still pushed.
        scratch_.json_path.pop();
        if (!indexed) return indexed;
      }
      return {};
    default: return index_json_leaf(doc, field, value);
  }
}

Result<void> SegmentWriter::index_json_leaf(DocId doc, Field field, const ValueView& value) {
  const uint32_t path_id = json_paths_.get_or_allocate_unordered_id(scratch_.json_path.as_str());
  if (auto text = value.as_str()) {
    term_.set_json_prefix(path_id, 's');
    IndexingPosition& position = scratch_.json_positions.get_position_from_id(path_id);
    BoxTokenStream stream = analyzers_[field.field_id()].token_stream(*text);
    FW_TRY(postings_writers_.get_for_field(field).index_text(doc, stream.inner(), term_, ctx_, position));
    return {};
  }
  constexpr double kTwoPow63 = 9223372036854775808.0;
  constexpr double kTwoPow64 = 18446744073709551616.0;
  switch (value.kind()) {
    case ValueKind::U64: {
      const uint64_t v = *value.as_u64();
      // Numbers are brought to one type where possible, so that equal values share a term: U64 5,
      // I64 5 and F64 5.0 all become 'i' with 5. 'u' is left for integers from 2^63 up.
      if (v <= static_cast<uint64_t>(INT64_MAX)) {
        term_.set_json_fast_value(path_id, 'i', common::i64_to_u64(static_cast<int64_t>(v)));
      } else {
        term_.set_json_fast_value(path_id, 'u', v);
      }
      break;
    }
    case ValueKind::I64: term_.set_json_fast_value(path_id, 'i', common::i64_to_u64(*value.as_i64())); break;
    case ValueKind::F64: {
      const double v = *value.as_f64();
      if (!std::isfinite(v)) return {};
      // The range test comes before the cast because converting a double outside the target's
      // range is undefined. The upper bound is strict: 2^63 is exact as a double, INT64_MAX is
      // not. So 3.0 takes 'i', 2^63 takes 'u', and 2.5, 1e20 and -1e19 fall through to 'f'.
      if (v == std::trunc(v) && v >= -kTwoPow63 && v < kTwoPow63) {
        term_.set_json_fast_value(path_id, 'i', common::i64_to_u64(static_cast<int64_t>(v)));
      } else if (v == std::trunc(v) && v >= kTwoPow63 && v < kTwoPow64) {
        term_.set_json_fast_value(path_id, 'u', static_cast<uint64_t>(v));
      } else {
        term_.set_json_fast_value(path_id, 'f', common::f64_to_u64(v));
      }
      break;
    }
    case ValueKind::Bool: term_.set_json_fast_value(path_id, 'o', *value.as_bool() ? 1 : 0); break;
    case ValueKind::Date:
      term_.set_json_fast_value(path_id, 'd', common::i64_to_u64(date_to_indexed_nanos(*value.as_date())));
      break;
    default:
      // check_document refuses the other leaves.
      return std::unexpected(TeralithError::internal_error("unexpected value kind in a JSON field"));
  }
  return record(doc, field);
}

uint64_t SegmentWriter::mem_usage() const {
  uint64_t bytes = ctx_.mem_usage();
  for (Field field : fields_with_norms_) {
    if (const auto& buffer = fieldnorms_.buffer(field)) bytes += buffer->capacity();
  }
  bytes += fast_fields_.used_bytes();
  bytes += serializer_.store_writer().mem_usage();
  bytes += doc_opstamps_.capacity() * sizeof(Opstamp);
  return bytes;
}

Result<std::vector<Opstamp>> SegmentWriter::finalize() && {
  if (broken_) return std::unexpected(*broken_);
  // Norms are recorded just for documents that have the field, so those still missing at the end
  // are filled in before writing.
  fieldnorms_.fill_up_to_max_doc(max_doc_);
  common::log_debug(kSegmentWriterLog, "remap-and-write");
  {
    // The norms must be written and closed first, because the postings step below reads them back
    // from the segment's file.
    std::optional<FieldNormsSerializer> norms = serializer_.extract_fieldnorms_serializer();
    if (!norms) return std::unexpected(TeralithError::internal_error("field norms taken out of the serializer"));
    FW_TRY(fieldnorms_.serialize(*norms));
    FW_TRY(norms->close());
  }
  const auto norms_file = FW_TRY(serializer_.segment().open_read(SegmentComponent::FieldNorms));
  const auto fieldnorms = FW_TRY(FieldNormReaders::open(norms_file));
  FW_TRY(write_postings(fieldnorms));
  common::log_debug(kSegmentWriterLog, "fastfield-serialize");
  FW_TRY(fast_fields_.serialize(serializer_.fast_field_write()));
  common::log_debug(kSegmentWriterLog, "serializer-close");
  FW_TRY(std::move(serializer_).close());
  return std::move(doc_opstamps_);
}

Result<void> SegmentWriter::write_postings(const FieldNormReaders& fieldnorms) {
  // Path ids were given out in the order paths were first met. Now that every path is known, the
  // terms are collected with ids in path order; this has to happen before the sort, which would
  // otherwise follow the order of arrival.
  const PathToUnorderedId::Ordered paths = json_paths_.ordered();
  auto entries = FW_TRY(collect_term_offsets(ctx_, json_fields_, paths.unordered_to_ordered));
  sort_term_entries(entries);
  InvertedIndexSerializer& postings = serializer_.postings_serializer();
  // Each run must hold a single field, since its front entry stands for the whole run. A field
  // without terms has no run and gets no new_field call.
  for (std::span<const TermEntry> run : split_by_field(entries)) {
    const Field field = run.front().field;
    // Declared ahead of field_serializer, which is built with a pointer to it, so that it is
    // destroyed later.
    std::optional<FieldNormReader> norms;
    if (schema_.get_field_entry(field).has_fieldnorms()) norms = FW_TRY(fieldnorms.get_field(field));
    PostingsWriter& writer = postings_writers_.get_for_field(field);
    auto field_serializer =
        FW_TRY(postings.new_field(field, writer.total_num_tokens(), norms ? &*norms : nullptr));
    FW_TRY(writer.serialize(run, paths.sorted_paths, ctx_, *field_serializer));
    FW_TRY(field_serializer->close());
  }
  return {};
}

}  // namespace teralith
