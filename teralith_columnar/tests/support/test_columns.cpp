/*
 * Shared test support: writes and opens files in memory, generates random column models and
 * compares a reader with such a model. random_model makes the expected data, record_model plays it
 * into a writer, and expect_reader_matches reads the file back against the same model. Numbers,
 * booleans and dates are held in the model as u64 codes, which are turned into real values when
 * recorded and compared again as codes. read_everything takes any bytes and only exercises the
 * reading paths.
 */
#include "support/test_columns.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "teralith_common/order_preserving.hpp"

namespace teralith::columnar::testing {

std::vector<uint8_t> write_columnar(ColumnarWriter& writer, uint32_t num_rows) {
  std::vector<uint8_t> out;
  common::VecWriter sink(out);
  auto r = writer.serialize(num_rows, sink);
  // The message is read only on failure, because a successful result holds no error.
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return out;
}

// Expects exactly one column with this name; a name that has several types needs read_columns
// instead.
DynamicColumn open_single(const std::vector<uint8_t>& bytes, const std::string& name) {
  auto reader = ColumnarReader::open(common::HeldBytes(bytes));
  EXPECT_TRUE(reader);
  auto handles = reader->read_columns(name);
  EXPECT_TRUE(handles && handles->size() == 1);
  auto col = (*handles)[0].open();
  EXPECT_TRUE(col) << col.error().message();
  return *col;
}

namespace {

uint64_t random_code(std::mt19937_64& rng, ColumnType type) {
  // Booleans return before the extreme codes are drawn, since only 0 and 1 survive the trip
  // through record_bool.
  if (type == ColumnType::Bool) return rng() % 2;
  // Half of the draws give an extreme: the lowest code, the highest, or 2^63, which is the code of
  // 0 for signed types.
  switch (rng() % 6) {
    case 0: return 0;
    case 1: return ~uint64_t{0};
    case 2: return uint64_t{1} << 63;
    default: break;
  }
  if (type == ColumnType::F64) {
    const double choices[] = {-0.0, 0.0, 1.5, -7.25, std::numeric_limits<double>::infinity(), 1e300};
    return common::f64_to_u64(choices[rng() % 6]);
  }
  // A third of these codes spread over the whole range; the rest lie within 1000 above 2^63, which
  // gives columns with many close values.
  return rng() % 3 == 0 ? rng() : (uint64_t{1} << 63) + rng() % 1000;
}

U128 random_ip(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return ~U128{0};
    // Gives 16 groups 2^100 apart with 64 addresses each, so there are wide blanks between dense
    // parts.
    default: return (U128(rng() % 16) << 100) | (rng() % 64);
  }
}

std::string random_text(std::mt19937_64& rng) {
  const char* words[] = {"", "a", "ab", "b", "zeta", "\xFF\x00x", "long-ish text value"};
  // At most 7 * 51 distinct texts exist, so larger columns repeat terms. The empty text is among
  // them.
  return std::string(words[rng() % 7]) + (rng() % 2 ? std::to_string(rng() % 50) : "");
}

}  // namespace

ModelColumns random_model(std::mt19937_64& rng, uint32_t num_rows) {
  const ColumnType types[] = {ColumnType::I64,  ColumnType::U64,    ColumnType::F64,     ColumnType::Bytes,
                              ColumnType::Str,  ColumnType::Bool,   ColumnType::IpAddr,  ColumnType::DateTime};
  const char* kinds[] = {"full", "optional", "multi", "empty"};
  ModelColumns model;
  for (ColumnType type : types) {
    for (int k = 0; k < 4; ++k) {
      ModelColumn c{std::string(column_type_name(type)) + "." + kinds[k], type, {}, {}, {}};
      // All three vectors get one entry per row, though only the one matching the type is filled,
      // so any of them can be indexed by row.
      c.codes.resize(num_rows);
      c.ips.resize(num_rows);
      c.texts.resize(num_rows);
      for (uint32_t d = 0; d < num_rows; ++d) {
        // The kinds give 1, 0 to 1, 0 to 3 and 0 values per document. In a very small file "multi"
        // may by chance hold no document with several values.
        const uint32_t n = k == 0 ? 1 : k == 1 ? static_cast<uint32_t>(rng() % 2) : k == 2 ? static_cast<uint32_t>(rng() % 4) : 0;
        for (uint32_t i = 0; i < n; ++i) {
          if (type == ColumnType::IpAddr) {
            c.ips[d].push_back(random_ip(rng));
          } else if (type == ColumnType::Str || type == ColumnType::Bytes) {
            c.texts[d].push_back(random_text(rng));
          } else {
            c.codes[d].push_back(random_code(rng, type));
          }
        }
      }
      model.push_back(std::move(c));
    }
  }
  return model;
}

void record_model(const ModelColumns& model, ColumnarWriter& writer) {
  // Declaring the types first keeps a U64 column of small values from being written as I64, and
  // makes columns without values exist in the file.
  for (const ModelColumn& c : model) writer.record_column_type(c.name, c.type, false);
  // Documents form the outer loop, so each column receives its ids in rising order. The row count
  // comes from the first column, so the model must not be empty.
  for (uint32_t d = 0; d < model[0].codes.size(); ++d) {
    for (const ModelColumn& c : model) {
      for (uint64_t code : c.codes[d]) {
        switch (c.type) {
          case ColumnType::U64: writer.record_numerical(d, c.name, NumericalValue::from_u64(code)); break;
          case ColumnType::I64: writer.record_numerical(d, c.name, NumericalValue::from_i64(common::u64_to_i64(code))); break;
          case ColumnType::F64: writer.record_numerical(d, c.name, NumericalValue::from_f64(common::u64_to_f64(code))); break;
          case ColumnType::Bool: writer.record_bool(d, c.name, code != 0); break;
          case ColumnType::DateTime: writer.record_datetime(d, c.name, common::u64_to_i64(code)); break;
          default: break;
        }
      }
      for (U128 ip : c.ips[d]) {
        uint8_t bytes[16];
        // Writes the highest byte first: the shift is 120 for byte 0 and 0 for byte 15, so address
        // 1 ends in a single 1.
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(ip >> (8 * (15 - i)));
        writer.record_ip_addr(d, c.name, std::span<const uint8_t, 16>(bytes, 16));
      }
      for (const std::string& t : c.texts[d]) {
        if (c.type == ColumnType::Str) {
          writer.record_str(d, c.name, t);
        } else {
          writer.record_bytes(d, c.name, std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
        }
      }
    }
  }
}

// Needs exactly one column per model name. An ASSERT failure leaves this function only, and the
// caller goes on.
void expect_reader_matches(const ColumnarReader& reader, const ModelColumns& model, uint32_t num_rows) {
  ASSERT_EQ(reader.num_rows(), num_rows);
  for (const ModelColumn& c : model) {
    SCOPED_TRACE(c.name);
    auto handles = reader.read_columns(c.name);
    ASSERT_TRUE(handles);
    ASSERT_EQ(handles->size(), 1u);
    const DynamicColumnHandle& h = (*handles)[0];
    ASSERT_EQ(h.column_type(), c.type);
    auto col = h.open();
    ASSERT_TRUE(col) << col.error().message();
    ASSERT_EQ(col->column_index().num_docs(col->num_values()), num_rows);
    if (c.type == ColumnType::IpAddr) {
      auto ip = col->as_ip_addr();
      for (uint32_t d = 0; d < num_rows; ++d) ASSERT_TRUE(ip->values_for_doc(d) == c.ips[d]) << d;
    } else if (c.type == ColumnType::Str || c.type == ColumnType::Bytes) {
      BytesColumn bytes = c.type == ColumnType::Str ? col->as_str()->bytes_column() : *col->as_bytes();
      for (uint32_t d = 0; d < num_rows; ++d) {
        std::vector<std::string> got;
        // Compares the terms behind the ordinals and not the ordinals, which depend on what else
        // is in the dictionary.
        for (uint64_t ord : bytes.term_ord_column().values_for_doc(d)) {
          std::vector<uint8_t> term;
          ASSERT_TRUE(*bytes.ord_to_bytes(ord, term));
          got.emplace_back(term.begin(), term.end());
        }
        ASSERT_EQ(got, c.texts[d]) << d;
      }
    } else {
      // The lenient view returns the u64 codes the model stores, so one comparison serves numbers,
      // booleans and dates.
      auto codes = h.open_u64_lenient();
      ASSERT_TRUE(codes);
      for (uint32_t d = 0; d < num_rows; ++d) ASSERT_EQ(codes->values_for_doc(d), c.codes[d]) << d;
    }
  }
}

// An error at any stage skips the steps that depend on it, and values that were read are thrown
// away.
void read_everything(const std::vector<uint8_t>& bytes) {
  auto reader = ColumnarReader::open(common::HeldBytes(bytes));
  if (!reader) return;
  auto columns = reader->iter_columns();
  if (!columns) return;
  for (const auto& [name, handle] : *columns) {
    (void)reader->read_columns(name);
    auto lenient = handle.open_u64_lenient();
    if (lenient) {
      for (DocId d = 0; d < reader->num_rows(); d += 7) (void)lenient->values_for_doc(d);
    }
    auto col = handle.open();
    if (!col) continue;
    // A Str column is viewed as bytes, so one loop covers both types.
    if (auto b = col->as_str() ? std::optional<BytesColumn>(col->as_str()->bytes_column()) : col->as_bytes()) {
      std::vector<uint8_t> term;
      // The ordinals run to 19 whatever the dictionary size, so lookups past its end are tried
      // too.
      for (uint64_t ord = 0; ord < 20; ++ord) (void)b->ord_to_bytes(ord, term);
    }
    if (auto ip = col->as_ip_addr()) {
      for (DocId d = 0; d < reader->num_rows(); d += 7) (void)ip->values_for_doc(d);
      std::vector<RowId> rows;
      ip->values->get_row_ids_for_value_range(1, ~U128{0} - 1, 0, ip->values->num_vals(), rows);
    }
    // Asks for the first four ranks without checking that the column has that many values.
    std::vector<RowId> batch = {0, 1, 2, 3};
    col->column_index().select_batch_in_place(0, batch);
  }
}

}  // namespace teralith::columnar::testing
