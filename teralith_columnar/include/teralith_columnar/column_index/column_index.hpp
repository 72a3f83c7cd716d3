// ColumnIndex: which documents of a column have values and which value rows belong to
// each document.
//
// Bytes: u8 cardinality (0 Full, 1 Optional, 2 Multivalued), then
//   Full         nothing
//   Optional     the optional-index bytes of the documents with a value
//   Multivalued  (version 2, the one written) the optional-index bytes of the documents
//                with at least one value; their start offsets (0, then the running value
//                count after each such document) as u64 column values (Bitpacked or
//                Linear); u32 LE length of the optional-index bytes.
//                (version 1, read only) the start offsets of every document, num_docs + 1
//                entries, as u64 column values.
//
// Thread safety: immutable and shared.

#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "teralith_columnar/column_index/optional_index.hpp"
#include "teralith_columnar/column_values/column_values.hpp"

namespace teralith::columnar {

struct RowRange {
  RowId start = 0;
  RowId end = 0;
  bool empty() const { return end <= start; }
  uint32_t len() const { return end > start ? end - start : 0; }
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

class MultiValueIndex {
 public:
  static MultiValueIndex v1(SharedColumnValues<RowId> start_index) { return MultiValueIndex(std::nullopt, std::move(start_index)); }
  static MultiValueIndex v2(OptionalIndex docs, SharedColumnValues<RowId> start_index) {
    return MultiValueIndex(std::move(docs), std::move(start_index));
  }

  RowRange range(DocId doc) const;
  uint32_t num_docs() const;
  RowRange docid_range_to_rowids(DocId start, DocId end) const;
  void select_batch_in_place(DocId first_doc, std::vector<RowId>& rows) const;
  bool is_v1() const { return !docs_.has_value(); }
  const std::optional<OptionalIndex>& docs_with_values() const { return docs_; }
  const SharedColumnValues<RowId>& start_index() const { return start_; }

 private:
  MultiValueIndex(std::optional<OptionalIndex> docs, SharedColumnValues<RowId> start)
      : docs_(std::move(docs)), start_(std::move(start)) {}
  RowId start_at(uint32_t i) const { return i < start_->num_vals() ? start_->get_val(i) : 0; }
  std::optional<OptionalIndex> docs_;
  SharedColumnValues<RowId> start_;
};

class ColumnIndex {
 public:
  struct Empty {
    uint32_t num_docs = 0;
  };
  struct Full {};
  using Repr = std::variant<Empty, Full, OptionalIndex, MultiValueIndex>;

  ColumnIndex() : repr_(Full{}) {}
  ColumnIndex(Repr repr) : repr_(std::move(repr)) {}
  static ColumnIndex empty(uint32_t num_docs) { return ColumnIndex(Empty{num_docs}); }

  const Repr& repr() const { return repr_; }
  Cardinality get_cardinality() const;
  // `num_vals` is the column's value count, which Full needs.
  uint32_t num_docs(uint32_t num_vals) const;
  bool has_value(DocId doc) const { return !value_row_ids(doc).empty(); }
  RowRange value_row_ids(DocId doc) const;
  RowRange docid_range_to_rowids(DocId start, DocId end) const;
  // Turns ascending value rows into the documents that own them, each once.
  void select_batch_in_place(DocId first_doc, std::vector<RowId>& rows) const;

 private:
  Repr repr_;
};

// What writers hand to serialize_column_index.
struct SerializableColumnIndex {
  struct Optional {
    std::shared_ptr<const Iterable<RowId>> rows;
    uint32_t num_rows;
  };
  struct Multivalued {
    std::shared_ptr<const Iterable<RowId>> docs_with_values;
    std::shared_ptr<const Iterable<RowId>> start_offsets;
    uint32_t num_docs;
  };
  std::variant<ColumnIndex::Full, Optional, Multivalued> repr;
};

// Writes the index; gives its byte count, cardinality byte included.
common::IoResult<uint32_t> serialize_column_index(const SerializableColumnIndex& index, common::Write& out);
// Opens an index of a file of format version 1 or 2.
common::IoResult<ColumnIndex> open_column_index(common::HeldBytes bytes, uint32_t format_version);

}  // namespace teralith::columnar
