// Opens arbitrary bytes as a columnar file and reads every column in every way: typed,
// as u64, by document, by value range, and merges the file with itself. Damaged input
// must give errors, never a read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teralith_columnar/columnar/merge.hpp"
#include "teralith_columnar/columnar/reader.hpp"

using namespace teralith;
using namespace teralith::columnar;

namespace {

template <class T>
void read_column(const Column<T>& c, uint32_t num_rows) {
  const uint32_t limit = num_rows < 2000 ? num_rows : 2000;
  for (DocId d = 0; d < limit; ++d) (void)c.values_for_doc(d);
  std::vector<RowId> rows;
  // A few bytes can declare billions of values; a scan is linear in them, so read a prefix.
  const uint32_t vals = c.values->num_vals() < 2000 ? c.values->num_vals() : 2000;
  if (vals > 0) {
    c.values->get_row_ids_for_value_range(c.values->min_value(), c.values->max_value(), 0, vals, rows);
  }
  c.index.select_batch_in_place(0, rows);
}

void read_dynamic(const DynamicColumn& column, uint32_t num_rows) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, BytesColumn> || std::is_same_v<C, StrColumn>) {
          read_column(c.term_ord_column(), num_rows);
          std::vector<uint8_t> term;
          for (uint64_t ord = 0; ord < 50; ++ord) (void)c.dictionary().ord_to_term(ord, term);
        } else {
          read_column(c, num_rows);
        }
      },
      column.repr());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reader = ColumnarReader::open(heldbytes::HeldBytes(std::vector<uint8_t>(data, data + size)));
  if (!reader) return 0;
  auto columns = reader->iter_columns();
  if (!columns) return 0;
  for (const auto& [name, handle] : *columns) {
    (void)reader->read_columns(name);
    if (auto c = handle.open()) read_dynamic(*c, reader->num_rows());
    if (auto c = handle.open_u64_lenient()) read_column(*c, reader->num_rows());
  }
  if (reader->num_rows() < 5000) {
    const ColumnarReader* sources[] = {&*reader, &*reader};
    const uint32_t rows[] = {reader->num_rows(), reader->num_rows()};
    std::vector<uint8_t> out;
    common::VecWriter sink(out);
    (void)merge_columnar(sources, {}, StackMergeOrder::stack(rows), sink);
  }
  return 0;
}
