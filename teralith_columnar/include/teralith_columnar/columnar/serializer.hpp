// ColumnarSerializer: lays the columns of a columnar file out one after the other (in
// ascending key order) and finishes the file with the column table and the trailer
// (layout in reader.hpp). Used by the columnar writer and the merge.
//
// Thread safety: one thread at a time.

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "teralith_common/counting_writer.hpp"
#include "teralith_common/write.hpp"
#include "teralith_columnar/value.hpp"
#include "teralith_sstable/sstable_writer.hpp"

namespace teralith::columnar {

// The column key: name, 0x00, type code.
void prepare_key(std::string_view name, ColumnType type, std::vector<uint8_t>& key);

class ColumnarSerializer {
 public:
  // REQUIRES: `out` outlives the serializer.
  explicit ColumnarSerializer(common::Write& out);

  // The writer of the next column's bytes; finish it with end_column. REQUIRES: keys come
  // in strictly increasing order.
  common::Write& start_serialize_column(std::string_view name, ColumnType type);
  common::IoResult<void> end_column();
  // Writes the column table and the trailer, then flushes the output.
  common::IoResult<void> finalize(uint32_t num_rows);

 private:
  common::CountingWriter out_;
  std::vector<uint8_t> table_bytes_;
  common::VecWriter table_sink_;
  sstable::SSTableWriter<sstable::RangeValueWriter> table_;
  std::vector<uint8_t> key_;
  uint64_t column_start_ = 0;
};

}  // namespace teralith::columnar
