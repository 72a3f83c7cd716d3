// GCC 12 at -O1 with the sanitizers reports the inactive alternatives of ColumnIndex's
// variant as "maybe uninitialized" when an index is moved into an IoResult; the moves only
// touch the active alternative.
// clang has no such warning and would report the pragma itself.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "teralith_columnar/column_index/column_index.hpp"

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/counting_writer.hpp"
#include "teralith_common/try.hpp"
#include "teralith_columnar/column_values/u64_based.hpp"

namespace teralith::columnar {

using common::IoResult;

// Rows of a document lie between two neighbouring start offsets. Without docs_ the offsets are
// indexed by document; with it, by the document's rank among those that have values. If documents
// 1 and 4 have values and the offsets are 0, 2, 3, document 4 has rank 1 and gets rows 2 to 3 (end
// exclusive), while document 2 has no rank and gets an empty range.
RowRange MultiValueIndex::range(DocId doc) const {
  if (!docs_) {
    // The zero test comes first because the unsigned subtraction would wrap. The last offset only
    // closes the last document, so it starts no range of its own.
    if (start_->num_vals() == 0 || doc >= start_->num_vals() - 1) return {};
    return {start_at(doc), start_at(doc + 1)};
  }
  const auto rank = docs_->rank_if_exists(doc);
  if (!rank) return {};
  return {start_at(*rank), start_at(*rank + 1)};
}

uint32_t MultiValueIndex::num_docs() const {
  if (!docs_) return start_->num_vals() == 0 ? 0 : start_->num_vals() - 1;
  return docs_->num_docs();
}

// The end is exclusive, and the closing offset gives an end equal to num_docs() an entry to read.
RowRange MultiValueIndex::docid_range_to_rowids(DocId start, DocId end) const {
  if (!docs_) return {start_at(start), start_at(end)};
  return {start_at(docs_->rank(start)), start_at(docs_->rank(end))};
}

// Turns ascending row ids into the documents that own them, each listed once. pos only moves
// forward, so rows must be sorted and none may precede first_doc's first row. With no docs_,
// offsets 0, 2, 2, 5, first_doc 0 and rows 0, 1, 3: rows 0 and 1 both give 0, row 3 skips the
// empty document 1, and the result is 0, 2.
void MultiValueIndex::select_batch_in_place(DocId first_doc, std::vector<RowId>& rows) const {
  if (rows.empty()) return;
  uint32_t pos = docs_ ? docs_->rank(first_doc) : first_doc;
  const uint32_t last = start_->num_vals() == 0 ? 0 : start_->num_vals() - 1;
  size_t written = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    while (pos < last && start_at(pos + 1) <= rows[i]) ++pos;
    // written never passes i, so writing in place cannot overwrite a row not yet read.
    if (written == 0 || rows[written - 1] != pos) rows[written++] = pos;
  }
  rows.resize(written);
  if (docs_) {
    // Positions of the document set back to documents; ranks beyond the set (damaged
    // offsets) stay as they are.
    OptionalIndexSelectCursor cursor = docs_->select_cursor();
    for (RowId& r : rows) {
      if (r < docs_->num_non_nulls()) r = cursor.select(r);
    }
  }
}

// The cases follow the order of the variant's alternatives, which differs from the stored
// cardinality codes. An empty column over zero documents counts as Full, since no document lacks a
// value.
Cardinality ColumnIndex::get_cardinality() const {
  switch (repr_.index()) {
    case 0: return std::get<Empty>(repr_).num_docs == 0 ? Cardinality::Full : Cardinality::Optional;
    case 1: return Cardinality::Full;
    case 2: return Cardinality::Optional;
    default: return Cardinality::Multivalued;
  }
}

// num_vals matters only for Full, where documents and values are equal in number and the index
// holds no count.
uint32_t ColumnIndex::num_docs(uint32_t num_vals) const {
  if (const Empty* e = std::get_if<Empty>(&repr_)) return e->num_docs;
  if (std::holds_alternative<Full>(repr_)) return num_vals;
  if (const OptionalIndex* o = std::get_if<OptionalIndex>(&repr_)) return o->num_docs();
  return std::get<MultiValueIndex>(repr_).num_docs();
}

// For Full the row is the document id itself, with no bounds check here. For Optional the row is
// the document's rank.
RowRange ColumnIndex::value_row_ids(DocId doc) const {
  if (std::holds_alternative<Empty>(repr_)) return {};
  if (std::holds_alternative<Full>(repr_)) return {doc, doc + 1};
  if (const OptionalIndex* o = std::get_if<OptionalIndex>(&repr_)) {
    const auto rank = o->rank_if_exists(doc);
    return rank ? RowRange{*rank, *rank + 1} : RowRange{};
  }
  return std::get<MultiValueIndex>(repr_).range(doc);
}

RowRange ColumnIndex::docid_range_to_rowids(DocId start, DocId end) const {
  if (std::holds_alternative<Empty>(repr_)) return {};
  if (std::holds_alternative<Full>(repr_)) return {start, end};
  if (const OptionalIndex* o = std::get_if<OptionalIndex>(&repr_)) return {o->rank(start), o->rank(end)};
  return std::get<MultiValueIndex>(repr_).docid_range_to_rowids(start, end);
}

// Full leaves rows untouched because row and document ids coincide. first_doc is used only by the
// multivalued case.
void ColumnIndex::select_batch_in_place(DocId first_doc, std::vector<RowId>& rows) const {
  if (std::holds_alternative<Empty>(repr_)) return rows.clear();
  if (std::holds_alternative<Full>(repr_)) return;
  if (const OptionalIndex* o = std::get_if<OptionalIndex>(&repr_)) return o->select_batch(rows);
  std::get<MultiValueIndex>(repr_).select_batch_in_place(first_doc, rows);
}

namespace {

constexpr CodecType kStartOffsetCodecs[] = {CodecType::Bitpacked, CodecType::Linear};

// Widens values lazily while keeping the source repeatable: each boxed_iter() starts a new walk of
// inner.
template <class T>
struct U32ToU64 final : Iterable<uint64_t> {
  std::shared_ptr<const Iterable<T>> inner;
  explicit U32ToU64(std::shared_ptr<const Iterable<T>> i) : inner(std::move(i)) {}
  std::unique_ptr<Iterator<uint64_t>> boxed_iter() const override {
    struct It final : Iterator<uint64_t> {
      std::unique_ptr<Iterator<T>> in;
      std::optional<uint64_t> next() override {
        auto v = in->next();
        return v ? std::optional<uint64_t>(*v) : std::nullopt;
      }
    };
    auto it = std::make_unique<It>();
    it->in = inner->boxed_iter();
    return it;
  }
};

}  // namespace

// Returns the bytes written, code byte included. The multivalued layout is code, optional index,
// start offsets, then the optional index's length, which is known only once that index is written.
// Parts of 10 and 6 bytes give 1 + 10 + 6 + 4 = 21.
IoResult<uint32_t> serialize_column_index(const SerializableColumnIndex& index, common::Write& out) {
  common::CountingWriter sink(std::make_unique<common::BorrowedWriter>(out));
  const uint8_t code = static_cast<uint8_t>(index.repr.index());
  FW_TRY(sink.write_all(std::span<const uint8_t>(&code, 1)));
  if (const auto* o = std::get_if<SerializableColumnIndex::Optional>(&index.repr)) {
    FW_TRY(serialize_optional_index(*o->rows, o->num_rows, sink));
  } else if (const auto* m = std::get_if<SerializableColumnIndex::Multivalued>(&index.repr)) {
    const uint64_t optional_len = FW_TRY(serialize_optional_index(*m->docs_with_values, m->num_docs, sink));
    U32ToU64<RowId> offsets(m->start_offsets);
    FW_TRY(serialize_u64_based_column_values_codes(offsets, kStartOffsetCodecs, sink));
    FW_TRY(common::write_le<uint32_t>(static_cast<uint32_t>(optional_len), sink));
  }
  return static_cast<uint32_t>(sink.written_bytes());
}

IoResult<ColumnIndex> open_column_index(heldbytes::HeldBytes bytes, uint32_t format_version) {
  if (bytes.is_empty()) {
    return std::unexpected(
        common::IoError(common::IoErrorKind::UnexpectedEof, "Failed to deserialize column index. Empty buffer."));
  }
  const uint8_t code = bytes[0];
  heldbytes::HeldBytes body = bytes.slice(1, bytes.len());
  switch (code) {
    // Full needs nothing beyond its code, so the body is not looked at. No stored code yields
    // Empty.
    case 0: return ColumnIndex(ColumnIndex::Full{});
    case 1: {
      auto optional = FW_TRY(OptionalIndex::open(std::move(body)));
      return ColumnIndex(std::move(optional));
    }
    case 2: {
      // Version 1 has no optional index and no trailing length: the whole body is start offsets,
      // indexed by document.
      if (format_version == 1) {
        auto start = FW_TRY(load_u64_based_column_values<RowId>(std::move(body)));
        return ColumnIndex(MultiValueIndex::v1(std::move(start)));
      }
      // Must precede the subtractions below, which would wrap on a shorter body.
      if (body.len() < 4) return std::unexpected(common::invalid_data("Invalid data"));
      const uint32_t optional_len = common::load_le<uint32_t>(body.as_span().subspan(body.len() - 4));
      // Keeps both slices inside the body. With a 20-byte body and a length of 10, the documents
      // take bytes 0 to 10 and the offsets 10 to 16.
      if (optional_len > body.len() - 4) return std::unexpected(common::invalid_data("Invalid data"));
      heldbytes::HeldBytes docs_bytes = body.slice(0, optional_len);
      heldbytes::HeldBytes start_bytes = body.slice(optional_len, body.len() - 4);
      OptionalIndex docs = FW_TRY(OptionalIndex::open(std::move(docs_bytes)));
      auto start = FW_TRY(load_u64_based_column_values<RowId>(std::move(start_bytes)));
      // range() reads the offset after a document's rank, so there must be one more offset than
      // documents with values. The sum is made in 64 bits so that the largest u32 count does not
      // wrap to 0.
      if (start->num_vals() != uint64_t{docs.num_non_nulls()} + 1) return std::unexpected(common::invalid_data("Invalid data"));
      return ColumnIndex(MultiValueIndex::v2(std::move(docs), std::move(start)));
    }
    default: return std::unexpected(common::invalid_data("Invalid data"));
  }
}

}  // namespace teralith::columnar
