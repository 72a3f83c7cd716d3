/*
 * Checks how column values are encoded, written into one file and read back, down to exact bytes
 * where the format is fixed. The writer tests record values by document id and column name into a
 * ColumnarWriter, and write_columnar serializes it with a row count that is passed separately.
 * Tests that read back go through ColumnarReader, or through open_single when a name has exactly
 * one column. Within a column the recorded document ids do not go down, while different columns
 * may interleave. The last two tests use generated columns, once compared value by value and once
 * damaged at random.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "teralith_columnar/columnar/reader.hpp"
#include "teralith_columnar/columnar/writer.hpp"
#include "columnar/column_operation.hpp"
#include "support/test_columns.hpp"

namespace teralith::columnar {
namespace {

using testing::open_single;
using testing::write_columnar;

// The first byte of an operation gives the number of bytes that follow, with 0x40 added for a
// value; without it the operation starts a document. Document 300 is 0x012C, so it becomes length
// 2 and then 2C 01, lowest byte first. Zero bytes at the top are dropped, which is why document 0
// has no bytes after its length.
TEST(ColumnOperations, Encodings) {
  using Bytes = std::vector<uint8_t>;
  auto new_doc = [](uint32_t d) {
    Bytes out;
    encode_new_doc(d, out);
    return out;
  };
  EXPECT_EQ(new_doc(0), (Bytes{0x00}));
  EXPECT_EQ(new_doc(300), (Bytes{0x02, 0x2C, 0x01}));
  EXPECT_EQ(new_doc(16777216), (Bytes{0x04, 0, 0, 0, 1}));
  // The byte after the length is 0 for i64, 1 for u64 and 2 for f64. Here -1 is stored as 1 in a
  // single byte, u64 0 needs nothing after its type, and an f64 takes all eight bytes even for
  // 0.0, giving 0x40 + 9 = 0x49.
  EXPECT_EQ(numerical_op(NumericalValue::from_i64(-1)), (Bytes{0x42, 0x00, 0x01}));
  EXPECT_EQ(numerical_op(NumericalValue::from_u64(0)), (Bytes{0x41, 0x01}));
  EXPECT_EQ(numerical_op(NumericalValue::from_f64(0.0)), (Bytes{0x49, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<uint32_t> docs;
  std::vector<size_t> value_lens;
  // Reads as document 0, a one-byte value, document 300, a two-byte value. The spans given to the
  // second callback leave out the leading length byte, hence 1 and 2.
  const Bytes ops = {0x00, 0x41, 0x01, 0x02, 0x2C, 0x01, 0x42, 0x00, 0x01};
  walk_operations(ops, [&](uint32_t d) { docs.push_back(d); }, [&](std::span<const uint8_t> p) { value_lens.push_back(p.size()); });
  EXPECT_EQ(docs, (std::vector<uint32_t>{0, 300}));
  EXPECT_EQ(value_lens, (std::vector<size_t>{1, 2}));
}

TEST(ColumnarWriter, NewWriterMemUsage) {
  ColumnarWriter writer;
  // The two measures are far apart on the same new writer: 7340224 here against 6 * 4 * 8 = 192
  // from used_bytes().
  EXPECT_EQ(writer.mem_usage(), 7340224u);
  // What it really holds: the six 4-slot maps and nothing in its arenas yet.
  EXPECT_EQ(writer.used_bytes(), 6u * 4 * 8);
  writer.record_str(0, "name", "value");
  EXPECT_GT(writer.used_bytes(), 6u * 4 * 8);
  EXPECT_LT(writer.used_bytes(), 1000u);
}

TEST(ColumnarFile, EmptyWriterIsTableAndTrailer) {
  ColumnarWriter writer;
  const auto bytes = write_columnar(writer, 7);
  // Without columns the file is a 32-byte table and a 20-byte trailer. The trailer holds the table
  // length 32 in eight bytes, the row count 7 in four, the version 2 in four and then four magic
  // bytes, with numbers stored lowest byte first.
  ASSERT_EQ(bytes.size(), 32u + 20u);
  const std::vector<uint8_t> trailer(bytes.end() - 20, bytes.end());
  EXPECT_EQ(trailer, (std::vector<uint8_t>{32, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0x02, 0x71, 0x77, 0x42}));
  auto reader = ColumnarReader::open(heldbytes::HeldBytes(bytes));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->num_rows(), 7u);
  // An unknown name gives an empty list, not an error.
  EXPECT_TRUE(reader->read_columns("a")->empty());
}

TEST(ColumnarFile, VersionAndMagicChecks) {
  ColumnarWriter writer;
  writer.record_numerical(0, "n", NumericalValue::from_u64(5));
  const auto bytes = write_columnar(writer, 1);
  auto with_version = [&](uint8_t v) {
    auto b = bytes;
    // The version field is the four bytes before the magic, so its lowest byte is eight from the
    // end.
    b[b.size() - 8] = v;
    return ColumnarReader::open(heldbytes::HeldBytes(b));
  };
  // The writer puts version 2 in the trailer, but files marked 1 must open too; 0 and 3 lie just
  // outside the accepted range.
  EXPECT_TRUE(with_version(1));
  EXPECT_EQ(with_version(0).error().message(), "Invalid data");
  EXPECT_EQ(with_version(3).error().message(), "Invalid data");
  auto bad_magic = bytes;
  bad_magic.back() = 0x43;
  EXPECT_EQ(ColumnarReader::open(heldbytes::HeldBytes(bad_magic)).error().kind(), common::IoErrorKind::InvalidData);
  // 19 bytes is one short of a whole trailer.
  EXPECT_FALSE(ColumnarReader::open(heldbytes::HeldBytes(std::vector<uint8_t>(19, 0))));
}

TEST(ColumnarWriter, Cardinalities) {
  auto cardinality = [](auto record, uint32_t num_rows) {
    ColumnarWriter writer;
    record(writer);
    auto col = open_single(write_columnar(writer, num_rows), "c");
    return col.column_index().get_cardinality();
  };
  auto one_at_0 = [](ColumnarWriter& w) { w.record_numerical(0, "c", NumericalValue::from_u64(1)); };
  // The same single value is Full in a file of one row and Optional in a file of three, because
  // documents 1 and 2 then have none. The row count given at serialization decides, not the last
  // recorded document.
  EXPECT_EQ(cardinality(one_at_0, 1), Cardinality::Full);
  EXPECT_EQ(cardinality(one_at_0, 3), Cardinality::Optional);
  EXPECT_EQ(cardinality([](ColumnarWriter& w) { w.record_numerical(5, "c", NumericalValue::from_u64(1)); }, 6),
            Cardinality::Optional);
  EXPECT_EQ(cardinality(
                [](ColumnarWriter& w) {
                  // One document with two values is enough for Multivalued, even though document 1
                  // has only one.
                  w.record_bool(0, "c", true);
                  w.record_bool(0, "c", false);
                  w.record_bool(1, "c", true);
                },
                2),
            Cardinality::Multivalued);
}

TEST(ColumnarWriter, NumericalTypeChoice) {
  auto type_of = [](std::vector<NumericalValue> values) {
    ColumnarWriter writer;
    DocId doc = 0;
    // Gives each value its own document, so doc ends as the row count and the column has no gaps.
    for (auto v : values) writer.record_numerical(doc++, "n", v);
    return open_single(write_columnar(writer, doc), "n").column_type();
  };
  using V = NumericalValue;
  EXPECT_EQ(type_of({V::from_u64(3), V::from_i64(-2)}), ColumnType::I64);
  // INT64_MAX recorded as u64 already counts as too large for I64, so the limit is exclusive. With
  // -2 beside it U64 is ruled out as well, and F64 is what remains.
  EXPECT_EQ(type_of({V::from_u64(3), V::from_u64(INT64_MAX)}), ColumnType::U64);
  EXPECT_EQ(type_of({V::from_i64(-2), V::from_u64(INT64_MAX)}), ColumnType::F64);
  EXPECT_EQ(type_of({V::from_u64(1), V::from_f64(0.5)}), ColumnType::F64);
  EXPECT_EQ(type_of({V::from_u64(INT64_MAX)}), ColumnType::U64);
}

TEST(ColumnarWriter, OperationBytesOfTheExamples) {
  // b, a, b in documents 0, 1, 2: unordered ids 0, 1, 0; ordinals 1, 0, 1 after a, b.
  ColumnarWriter writer;
  writer.record_str(0, "s", "b");
  writer.record_str(1, "s", "a");
  writer.record_str(2, "s", "b");
  auto col = open_single(write_columnar(writer, 3), "s");
  auto str = col.as_str();
  ASSERT_TRUE(str);
  EXPECT_EQ(str->dictionary().key_count(), 2u);
  std::vector<uint64_t> ords;
  // Dereferencing first(d) relies on each of the three documents having a value.
  for (DocId d = 0; d < 3; ++d) ords.push_back(*str->term_ord_column().first(d));
  EXPECT_EQ(ords, (std::vector<uint64_t>{1, 0, 1}));
}

TEST(ColumnarWriter, DeclaredColumnsWithoutValues) {
  ColumnarWriter writer;
  writer.record_column_type("u", ColumnType::U64, false);
  writer.record_column_type("ip", ColumnType::IpAddr, false);
  auto col = open_single(write_columnar(writer, 4), "u");
  EXPECT_EQ(col.column_type(), ColumnType::U64);
  // Four rows without a value make the index Optional. With zero rows, as in the second writer, no
  // row lacks a value and the same declaration gives Full.
  EXPECT_EQ(col.column_index().get_cardinality(), Cardinality::Optional);
  EXPECT_EQ(col.num_values(), 0u);
  ColumnarWriter empty;
  empty.record_column_type("u", ColumnType::U64, false);
  EXPECT_EQ(open_single(write_columnar(empty, 0), "u").column_index().get_cardinality(), Cardinality::Full);
}

TEST(ColumnarWriter, ForcedTypeRejectsOtherValues) {
  ColumnarWriter writer;
  writer.record_column_type("n", ColumnType::U64, false);
  // EXPECT_DEATH runs the statement in a child process, so this writer is unchanged for the next
  // check. The text is a regular expression, which is why the parentheses are escaped.
  EXPECT_DEATH(writer.record_numerical(0, "n", NumericalValue::from_i64(-1)),
               "Input type forbidden. This column has been forced to type U64, received I64\\(-1\\)");
  EXPECT_DEATH(writer.record_column_type("b", ColumnType::Bool, true),
               "sort_values_within_row is only allowed for Bytes and Str columns");
}

TEST(ColumnarReader, NamesTypesAndPrefixes) {
  ColumnarWriter writer;
  writer.record_numerical(0, "a", NumericalValue::from_u64(1));
  writer.record_str(1, "a", "text");
  writer.record_numerical(0, "ab", NumericalValue::from_u64(2));
  writer.record_numerical(0, "a\x01path", NumericalValue::from_u64(3));
  // The explicit length 8 keeps the zero byte inside the name. This column does not appear in the
  // names listed below, so it is not found in the file.
  writer.record_numerical(0, std::string("nul\0name", 8), NumericalValue::from_u64(3));
  const auto bytes = write_columnar(writer, 2);
  auto reader = *ColumnarReader::open(heldbytes::HeldBytes(bytes));
  // The lookup matches the whole name: "ab" and "a\x01path" also start with "a" but must not be
  // returned.
  auto handles = *reader.read_columns("a");
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0].column_type(), ColumnType::I64);  // small u64 values make an I64 column
  EXPECT_EQ(handles[1].column_type(), ColumnType::Str);
  auto all = *reader.iter_columns();
  std::vector<std::string> names;
  for (auto& [name, h] : all) names.push_back(name);
  // Names come in byte order, so \x01 sorts before 'b', and a name with two types is listed once
  // for each.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "a\x01path", "ab"}));
  // Consecutive columns touch.
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_EQ(all[i].second.file_slice().range().end, all[i + 1].second.file_slice().range().start);
  }
}

TEST(DynamicColumn, CoercionAndLenientViews) {
  ColumnarWriter writer;
  writer.record_numerical(0, "i", NumericalValue::from_i64(-3));
  writer.record_numerical(0, "u", NumericalValue::from_u64(UINT64_MAX));
  // As a u64, INT64_MAX makes "m" a U64 column, which the later coercion to I64 depends on.
  writer.record_numerical(0, "m", NumericalValue::from_u64(INT64_MAX));
  writer.record_numerical(1, "m", NumericalValue::from_u64(0));
  writer.record_numerical(1, "i", NumericalValue::from_i64(0));
  writer.record_numerical(1, "u", NumericalValue::from_u64(0));
  writer.record_str(0, "s", "x");
  const auto bytes = write_columnar(writer, 2);
  auto i = open_single(bytes, "i");
  auto u = open_single(bytes, "u");
  auto m = open_single(bytes, "m");
  EXPECT_FALSE(i.coerce_numerical(NumericalType::U64));
  auto f = i.coerce_numerical(NumericalType::F64);
  ASSERT_TRUE(f);
  EXPECT_EQ(std::get<Column<double>>(f->repr()).values->get_val(0), -3.0);
  // A double cannot hold 2^64 - 1, so the value rounds up to 2^64.
  EXPECT_EQ(std::get<Column<double>>(u.coerce_numerical(NumericalType::F64)->repr()).values->get_val(0),
            18446744073709551616.0);
  EXPECT_TRUE(m.coerce_numerical(NumericalType::I64));  // max 2^63 - 1 fits
  EXPECT_FALSE(u.coerce_numerical(NumericalType::I64));
  EXPECT_FALSE(open_single(bytes, "s").coerce_numerical(NumericalType::I64));
  EXPECT_FALSE(u.as_str());
  auto reader = *ColumnarReader::open(heldbytes::HeldBytes(bytes));
  auto lenient = (*reader.read_columns("i"))[0].open_u64_lenient();
  // The lenient view maps i64 to u64 in an order-preserving way by adding 2^63, so -3 becomes 2^63
  // - 3.
  EXPECT_EQ(lenient->values->get_val(0), 0x7FFFFFFFFFFFFFFDu);
  auto ords = (*reader.read_columns("s"))[0].open_u64_lenient();
  // For a Str column the lenient view gives term ordinals, and "x" is the only term.
  EXPECT_EQ(ords->values->get_val(0), 0u);
}

// Every type and cardinality, written and read back through the whole file.
TEST(ColumnarFile, RandomColumnsRoundTrip) {
  for (uint32_t seed = 0; seed < 8; ++seed) {
    std::mt19937_64 rng(seed);
    // Seeds 0 and 4 test a file with a single row; the others draw 1 to 1500 rows.
    const uint32_t num_rows = seed % 4 == 0 ? 1 : 1 + rng() % 1500;
    testing::ModelColumns model = testing::random_model(rng, num_rows);
    ColumnarWriter writer;
    testing::record_model(model, writer);
    const auto bytes = write_columnar(writer, num_rows);
    auto reader = ColumnarReader::open(heldbytes::HeldBytes(bytes));
    ASSERT_TRUE(reader);
    testing::expect_reader_matches(*reader, model, num_rows);
  }
}

TEST(ColumnarFile, DamagedFilesGiveErrorsNotCrashes) {
  std::mt19937_64 rng(77);
  testing::ModelColumns model = testing::random_model(rng, 300);
  ColumnarWriter writer;
  testing::record_model(model, writer);
  const auto bytes = write_columnar(writer, 300);
  for (int i = 0; i < 1200; ++i) {
    auto damaged = bytes;
    if (i % 5 == 0) {
      // The new length is below the old one, so each cut loses at least one byte and may leave
      // nothing.
      damaged.resize(rng() % damaged.size());
    } else {
      // The XOR mask is 1 to 255, never 0, so each hit changes its byte.
      for (int k = 0; k < 2; ++k) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    // No result is checked: an error or a wrong value is acceptable, and the test passes if
    // reading returns.
    testing::read_everything(damaged);
  }
}

}  // namespace
}  // namespace teralith::columnar
