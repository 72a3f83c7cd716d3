/*
 * Writes columns back to back while collecting their byte ranges in an in-memory table, which
 * follows the data together with a trailer. Each column needs start_serialize_column(), its bytes,
 * then end_column(); finalize() comes once at the end. Columns should arrive in key order, as the
 * table is a sorted one.
 */
#include "teralith_columnar/columnar/serializer.hpp"

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_columnar/columnar/format_version.hpp"

namespace teralith::columnar {

void prepare_key(std::string_view name, ColumnType type, std::vector<uint8_t>& key) {
  key.assign(name.begin(), name.end());
  key.push_back(0x00);
  key.push_back(to_code(type));
}

ColumnarSerializer::ColumnarSerializer(common::Write& out)
    : out_(std::make_unique<common::BorrowedWriter>(out)), table_sink_(table_bytes_), table_(table_sink_) {
  table_bytes_.reserve(100000);
}

common::Write& ColumnarSerializer::start_serialize_column(std::string_view name, ColumnType type) {
  column_start_ = out_.written_bytes();
  prepare_key(name, type, key_);
  return out_;
}

common::IoResult<void> ColumnarSerializer::end_column() {
  return table_.insert(key_, common::ByteRange{column_start_, out_.written_bytes()});
}

common::IoResult<void> ColumnarSerializer::finalize(uint32_t num_rows) {
  // Finishing the table must come first, since it may still add to table_bytes_, whose size goes
  // into the trailer.
  FW_TRY(table_.finish());
  FW_TRY(out_.write_all(table_bytes_));
  std::vector<uint8_t> trailer;
  common::append_le<uint64_t>(table_bytes_.size(), trailer);
  common::append_le<uint32_t>(num_rows, trailer);
  const auto footer = format_version::footer();
  trailer.insert(trailer.end(), footer.begin(), footer.end());
  FW_TRY(out_.write_all(trailer));
  return out_.flush();
}

}  // namespace teralith::columnar
