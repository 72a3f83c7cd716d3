/*
 * Tests the one-byte codes that stand for field lengths, and the file that stores one code per
 * document and field. The first tests check the table of lengths and the conversion in both
 * directions. The later ones record lengths in a FieldNormsWriter, pad it to the document count,
 * pass it through a FieldNormsSerializer that must be closed, and read the bytes back with
 * FieldNormReaders.
 */
#include <gtest/gtest.h>

#include "support/damage.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith_common/write.hpp"

namespace teralith {
namespace {

TEST(FieldNormsTable, Rows) {
  const std::pair<uint32_t, uint32_t> rows[] = {{0, 0},    {39, 39},    {40, 40},       {41, 42},        {47, 54},
                                                {48, 56},  {49, 60},    {56, 88},       {100, 3096},     {128, 32792},
                                                {200, 16777240}, {254, 1879048216}, {255, 2013265944}};
  for (auto [id, len] : rows) EXPECT_EQ(FIELD_NORMS_TABLE[id], len) << id;
  // The lengths must rise strictly, so that a length has just one best code and a search of the
  // sorted table works.
  for (uint32_t i = 1; i < 256; ++i) ASSERT_LT(FIELD_NORMS_TABLE[i - 1], FIELD_NORMS_TABLE[i]);
}

// Lengths up to 40 survive the round trip. Larger ones are rounded down to the nearest length in
// the table: 41 becomes 40, and 4294967295 becomes 2013265944, the last entry.
TEST(FieldNormsTable, LengthToCode) {
  for (uint32_t n = 0; n <= 40; ++n) EXPECT_EQ(id_to_fieldnorm(fieldnorm_to_id(n)), n);
  const std::pair<uint32_t, uint32_t> cases[] = {{41, 40}, {43, 42}, {57, 56}, {32791, 30744}, {32792, 32792},
                                                 {4294967295u, 2013265944}};
  for (auto [n, back] : cases) EXPECT_EQ(id_to_fieldnorm(fieldnorm_to_id(n)), back) << n;
  // Code 41 stands for length 42, and 43 falls below the next entry, so it shares that code.
  EXPECT_EQ(fieldnorm_to_id(43), 41);
  EXPECT_EQ(fieldnorm_to_id(32791), 127);
  EXPECT_EQ(fieldnorm_to_id(32792), 128);
  EXPECT_EQ(fieldnorm_to_id(4294967295u), 255);
  // Against a plain scan of the table.
  for (uint32_t n = 0; n < 100000; n += 7) {
    // Finds the highest code whose length is at most n. The limit of 255 keeps the lookup of the
    // next entry inside the table.
    uint32_t expected = 0;
    while (expected < 255 && FIELD_NORMS_TABLE[expected + 1] <= n) ++expected;
    ASSERT_EQ(fieldnorm_to_id(n), expected) << n;
  }
}

// Field ids follow the order of adding: title is 0, n is 1 and body is 2. The number field in the
// middle has no norms, which leaves a gap in the ids that have data.
Schema two_text_fields_and_a_number() {
  SchemaBuilder b;
  b.add_text_field("title", TextOptions().set_indexing_options(TextFieldIndexing()));
  b.add_field(FieldEntry("n", FieldType::u64(NumericOptions{})));
  b.add_text_field("body", TextOptions().set_indexing_options(TextFieldIndexing()));
  return std::move(b).build();
}

TEST(FieldNormsWriter, SectionsInFieldOrderPaddedWithZeros) {
  const Schema schema = two_text_fields_and_a_number();
  FieldNormsWriter writer = FieldNormsWriter::for_schema(schema);
  writer.record(0, Field(0), 3);
  writer.record(3, Field(0), 50);
  writer.record(1, Field(2), 1);
  writer.record(0, Field(1), 9);    // no norms: ignored
  writer.record(0, Field(17), 9);  // outside the schema: ignored
  // Padding happens in two places: recording document 3 fills 1 and 2 with zeros, and this call
  // adds document 4.
  writer.fill_up_to_max_doc(5);
  EXPECT_EQ(*writer.buffer(Field(0)), (std::vector<uint8_t>{3, 0, 0, fieldnorm_to_id(50), 0}));
  EXPECT_FALSE(writer.buffer(Field(1)));
  std::vector<uint8_t> file;
  {
    FieldNormsSerializer serializer(std::make_unique<common::VecWriter>(file));
    ASSERT_TRUE(writer.serialize(serializer));
    // The serializer must be closed before the bytes in file are opened for reading.
    ASSERT_TRUE(serializer.close());
  }
  auto readers = FieldNormReaders::open(common::FileSlice(file));
  ASSERT_TRUE(readers);
  auto title = *readers->get_field(Field(0));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->num_docs(), 5u);
  EXPECT_EQ(title->fieldnorm(3), 50u);
  // Document 99 lies past the 5 stored ones and reads as code 0.
  EXPECT_EQ(title->fieldnorm_id(99), 0);
  EXPECT_FALSE(*readers->get_field(Field(1)));
  EXPECT_EQ((*readers->get_field(Field(2)))->fieldnorm_id(1), 1);
  // Document 2 of this field already holds a padded zero, so a late record is refused. Within a
  // field, lengths must be recorded in rising document order.
  EXPECT_DEATH(writer.record(2, Field(0), 1), "Cannot register a given fieldnorm twice");
}

TEST(FieldNormReader, Constant) {
  // The first argument is the number of documents and the second the code they share; no file is
  // involved.
  FieldNormReader r = FieldNormReader::constant(10, 1);
  EXPECT_EQ(r.num_docs(), 10u);
  EXPECT_EQ(r.fieldnorm_id(7), 1);
  EXPECT_EQ(r.fieldnorm(7), 1u);
}

TEST(FieldNormReaders, DamagedFilesGiveErrors) {
  const Schema schema = two_text_fields_and_a_number();
  FieldNormsWriter writer = FieldNormsWriter::for_schema(schema);
  for (uint32_t d = 0; d < 40; ++d) writer.record(d, Field(0), d * 3);
  writer.fill_up_to_max_doc(40);
  std::vector<uint8_t> file;
  {
    FieldNormsSerializer serializer(std::make_unique<common::VecWriter>(file));
    ASSERT_TRUE(writer.serialize(serializer));
    ASSERT_TRUE(serializer.close());
  }
  testing::for_each_damaged_copy(file, [](const std::vector<uint8_t>& damaged) {
    auto readers = FieldNormReaders::open(common::FileSlice(damaged));
    if (!readers) return;
    // Field 1 is included although it has no norms, so the lookup of an absent section runs on
    // damaged bytes too.
    for (uint32_t f = 0; f < 3; ++f) {
      auto r = readers->get_field(Field(f));
      if (r && *r) (void)(*r)->fieldnorm(5);
    }
  });
}

}  // namespace
}  // namespace teralith
