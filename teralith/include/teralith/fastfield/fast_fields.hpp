// Fast fields: schema fields whose values live in the segment's columnar file (".fast"),
// one value sequence per document, for sorting, range filtering and per-document access.
//
// FastFieldsWriter turns each document's values into columns (column name = field name;
// for JSON fields the field name, 0x01 and the path segments); FastFieldReaders resolves
// a field name or a dotted JSON path to the columns of that name.
//
// Thread safety: a writer belongs to one indexing worker; readers are immutable and shared.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/json_path.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith/tokenizer/text_analyzer.hpp"
#include "teralith/tokenizer/tokenizer_manager.hpp"
#include "teralith_columnar/columnar/reader.hpp"
#include "teralith_columnar/columnar/writer.hpp"

namespace teralith {

// Whether a field is fast, and the column type its values take (none for JSON fields,
// whose columns are named and typed by their values).
std::pair<bool, std::optional<columnar::ColumnType>> fast_field_column(const FieldType& type);

class FastFieldsWriter {
 public:
  // Declares a column for every fast field. A fast tokenizer the manager does not know:
  // InvalidArgument "Tokenizer \"name\" not found".
  static Result<FastFieldsWriter> from_schema_and_tokenizer_manager(const Schema& schema,
                                                                    const TokenizerManager& manager);

  // Records every fast value of the document as the next document.
  Result<void> add_document(const CompactDoc& doc);
  size_t mem_usage() const { return columnar_.mem_usage(); }
  common::IoResult<void> serialize(common::Write& out) { return columnar_.serialize(num_docs_, out); }
  uint32_t num_docs() const { return num_docs_; }

 private:
  FastFieldsWriter() = default;
  void record_value(const std::string& column, uint32_t field, const ValueView& value);
  void record_text(const std::string& column, uint32_t field, std::string_view text);
  void record_json_value(uint32_t field, const ValueView& value, uint32_t depth);

  columnar::ColumnarWriter columnar_;
  std::vector<std::optional<std::string>> names_;
  std::vector<std::optional<TextAnalyzer>> tokenizers_;
  std::vector<common::DateTimePrecision> precisions_;
  std::vector<bool> expand_dots_;
  uint32_t num_docs_ = 0;
  JsonPathWriter json_path_;
};

class FastFieldReaders {
 public:
  // I/O errors of a bad file are the engine's I/O errors.
  static Result<FastFieldReaders> open(const common::FileSlice& fast_file, Schema schema);

  const columnar::ColumnarReader& columnar() const { return *columnar_; }
  // The column name of a field name or dotted JSON path; none when no field matches (or a
  // path under a non-JSON field); InvalidArgument "Field \"x\" is not configured as fast
  // field" for a field that is not fast.
  Result<std::optional<std::string>> resolve_field(std::string_view name) const;
  Result<std::optional<columnar::DynamicColumnHandle>> dynamic_column_handle(std::string_view name,
                                                                             columnar::ColumnType type) const;
  Result<std::optional<columnar::StrColumn>> str(std::string_view name) const;
  Result<std::optional<columnar::BytesColumn>> bytes(std::string_view name) const;
  // The column of that name and of T's type (I64, U64, F64, Bool, DateTime or IpAddr).
  template <class T>
  Result<std::optional<columnar::Column<T>>> column_opt(std::string_view name) const {
    auto column = open_column(name, columnar::column_type_of<T>());
    if (!column) return std::unexpected(column.error());
    if (!*column) return std::optional<columnar::Column<T>>();
    if (const auto* c = std::get_if<columnar::Column<T>>(&(*column)->repr())) return std::optional<columnar::Column<T>>(*c);
    return std::optional<columnar::Column<T>>();
  }
  // The first column of that name (in key order) whose type is allowed (any without a
  // list) and that opens as u64, with its type.
  Result<std::optional<std::pair<columnar::Column<uint64_t>, columnar::ColumnType>>> u64_lenient_for_type(
      const std::optional<std::vector<columnar::ColumnType>>& allowed, std::string_view name) const;

 private:
  FastFieldReaders(std::shared_ptr<const columnar::ColumnarReader> columnar, Schema schema)
      : columnar_(std::move(columnar)), schema_(std::move(schema)) {}
  Result<std::optional<columnar::DynamicColumn>> open_column(std::string_view name, columnar::ColumnType type) const;

  std::shared_ptr<const columnar::ColumnarReader> columnar_;
  Schema schema_;
};

}  // namespace teralith
