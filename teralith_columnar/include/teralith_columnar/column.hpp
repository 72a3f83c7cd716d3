// Column: a column index over column values; the values of document d are those at the
// value rows that the index gives for d. BytesColumn and StrColumn add the dictionary
// (a sorted-string table of the distinct values, no values stored) that their u64 term
// ordinals point into.
//
// Thread safety: columns are pairs of shared immutable parts; copies share them.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "teralith_columnar/column_index/column_index.hpp"
#include "teralith_columnar/column_values/column_values.hpp"
#include "teralith_sstable/dictionary.hpp"

namespace teralith::columnar {

template <class T>
struct Column {
  ColumnIndex index;
  SharedColumnValues<T> values;

  uint32_t num_docs() const { return index.num_docs(values->num_vals()); }
  Cardinality get_cardinality() const { return index.get_cardinality(); }
  // The values of a document, in row order. Rows past the values (damaged files only)
  // are left out.
  std::vector<T> values_for_doc(DocId doc) const {
    std::vector<T> out;
    const RowRange rows = index.value_row_ids(doc);
    for (RowId r = rows.start; r < rows.end && r < values->num_vals(); ++r) out.push_back(values->get_val(r));
    return out;
  }
  std::optional<T> first(DocId doc) const {
    const RowRange rows = index.value_row_ids(doc);
    if (rows.empty() || rows.start >= values->num_vals()) return std::nullopt;
    return values->get_val(rows.start);
  }
};

class BytesColumn {
 public:
  BytesColumn(std::shared_ptr<const sstable::Dictionary> dictionary, Column<uint64_t> term_ord_column)
      : dictionary_(std::move(dictionary)), term_ord_column_(std::move(term_ord_column)) {}
  const sstable::Dictionary& dictionary() const { return *dictionary_; }
  const std::shared_ptr<const sstable::Dictionary>& shared_dictionary() const { return dictionary_; }
  const Column<uint64_t>& term_ord_column() const { return term_ord_column_; }
  uint32_t num_rows() const { return term_ord_column_.num_docs(); }
  // The bytes of a term ordinal; false when the ordinal is past the dictionary.
  common::IoResult<bool> ord_to_bytes(uint64_t ord, std::vector<uint8_t>& out) const {
    return dictionary_->ord_to_term(ord, out);
  }

 private:
  std::shared_ptr<const sstable::Dictionary> dictionary_;
  Column<uint64_t> term_ord_column_;
};

class StrColumn {
 public:
  explicit StrColumn(BytesColumn bytes) : bytes_(std::move(bytes)) {}
  const BytesColumn& bytes_column() const { return bytes_; }
  const sstable::Dictionary& dictionary() const { return bytes_.dictionary(); }
  const Column<uint64_t>& term_ord_column() const { return bytes_.term_ord_column(); }
  common::IoResult<bool> ord_to_str(uint64_t ord, std::string& out) const {
    std::vector<uint8_t> bytes;
    auto found = bytes_.ord_to_bytes(ord, bytes);
    if (found && *found) out.assign(bytes.begin(), bytes.end());
    return found;
  }

 private:
  BytesColumn bytes_;
};

}  // namespace teralith::columnar
