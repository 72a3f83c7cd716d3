/*
 * Creates, reopens and uses indexes in real temporary folders. `folder` opens a new MmapDirectory
 * on the test's TempDir, and open_index_checking_schema creates an index there if none exists or
 * opens the existing one if its schema equals the given one. As each call gets its own directory
 * object, a second open depends on what the first left on disk. Further tests look up tokenizers
 * by field, write a segment file, and ask a builder without a schema for its errors.
 */
#include "teralith/index/index.hpp"

#include <gtest/gtest.h>

#include "teralith/directory/mmap_directory.hpp"
#include "teralith/schema/numeric_options.hpp"
#include "teralith/schema/text_options.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;

// Field numbers follow the order of the calls: body 0, path 1, odd 2, plain 3, count 4. The
// tokenizer test depends on these numbers. With `swap`, count comes first and shifts the others by
// one, so the fields are the same but the schema is not.
Schema make_schema(bool body_stored, bool swap = false) {
  SchemaBuilder builder;
  TextOptions body = TextOptions().set_indexing_options(TextFieldIndexing());
  if (body_stored) body = body.set_stored();
  if (swap) builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{})));
  builder.add_text_field("body", body);
  builder.add_text_field("path", string_options().set_stored());
  builder.add_text_field("odd", TextOptions().set_indexing_options(TextFieldIndexing().set_tokenizer("nowhere")));
  builder.add_text_field("plain", TextOptions().set_stored());
  if (!swap) builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{})));
  return std::move(builder).build();
}

std::unique_ptr<Directory> folder(const TempDir& tmp) {
  return std::make_unique<MmapDirectory>(MmapDirectory::open(tmp.path()).value());
}

TEST(Index, CreateCloseAndReopenWithTheSameSchema) {
  TempDir tmp;
  {
    // The surrounding block destroys this index before the second open, which therefore has to
    // read everything from the folder.
    auto index = open_index_checking_schema(folder(tmp), make_schema(true));
    ASSERT_TRUE(index) << index.error().display();
    EXPECT_EQ(index->schema(), make_schema(true));
    EXPECT_EQ(index->settings(), IndexSettings{});
    EXPECT_TRUE(index->searchable_segment_metas().value().empty());
  }
  EXPECT_TRUE(std::filesystem::exists(tmp / "meta.json"));
  // The list of managed files names the meta file but not itself.
  EXPECT_EQ(tmp.read(".managed.json"), "[\"meta.json\"]\n");
  auto again = open_index_checking_schema(folder(tmp), make_schema(true));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->load_metas().value().opstamp, 0u);
}

TEST(Index, ADifferentSchemaIsRefused) {
  TempDir tmp;
  ASSERT_TRUE(open_index_checking_schema(folder(tmp), make_schema(true)));
  const std::string before = tmp.read("meta.json");
  // One schema differs only in the stored flag of body, the other only in field order; either is
  // enough for a refusal.
  for (const Schema& other : {make_schema(false), make_schema(true, /*swap=*/true)}) {
    auto index = open_index_checking_schema(folder(tmp), other);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().display(), "Schema error: 'An index exists but the schema does not match.'");
  }
  // A refused open must leave the existing index as it was.
  EXPECT_EQ(tmp.read("meta.json"), before);
}

TEST(Index, UnreadableMetaFileIsDataCorruptionAndWritesNothing) {
  TempDir tmp;
  tmp.write("meta.json", "not json");
  auto index = open_index_checking_schema(folder(tmp), make_schema(true));
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), TeralithError::Kind::DataCorruption);
  EXPECT_EQ(tmp.read("meta.json"), "not json");
  // The failed open must not even leave a `.managed.json` behind.
  EXPECT_EQ(tmp.names(), std::vector<std::string>{"meta.json"});
}

TEST(Index, TokenizerForField) {
  TempDir tmp;
  auto index = open_index_checking_schema(folder(tmp), make_schema(true)).value();
  EXPECT_TRUE(index.tokenizer_for_field(Field(0)));  // "default"
  EXPECT_TRUE(index.tokenizer_for_field(Field(1)));  // "raw"
  const Schema& schema = index.schema();
  // The next three fields fail for different reasons: a tokenizer name that is not registered, a
  // text field without indexing options, and a field that is not text. Field 99 lies beyond the
  // five fields and must give an error as well.
  auto odd = index.tokenizer_for_field(Field(2));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().display(),
            "An invalid argument was passed: 'No Tokenizer found for field " + schema.get_field_entry(Field(2)).debug() + "'");
  auto plain = index.tokenizer_for_field(Field(3));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().text(), "No indexing options set for field " + schema.get_field_entry(Field(3)).debug());
  auto count = index.tokenizer_for_field(Field(4));
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().display(), "Schema error: '\"count\" is not a text field.'");
  EXPECT_FALSE(index.tokenizer_for_field(Field(99)));
}

TEST(Index, NewSegmentsAreFreshAndTracked) {
  TempDir tmp;
  auto index = open_index_checking_schema(folder(tmp), make_schema(true)).value();
  Segment a = index.new_segment();
  Segment b = index.new_segment();
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.meta().max_doc(), 0u);
  // Both segments are counted because `a` and `b` are still alive and hold their tracked metas.
  EXPECT_EQ(index.inventory().list().size(), 2u);
  // A new segment is only an id with an empty meta; its files do not exist until open_write
  // creates them.
  auto missing = a.open_read(SegmentComponent::Store);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), OpenReadError::Kind::FileDoesNotExist);

  auto writer = a.open_write(SegmentComponent::Store).value();
  ASSERT_TRUE(writer->write_all(std::string_view("docs")));
  // The writer is finished and given up before the file is opened for reading.
  ASSERT_TRUE(common::terminate(std::move(writer)));
  EXPECT_EQ(a.open_read(SegmentComponent::Store).value().read_bytes().value().as_string_view(), "docs");
}

TEST(IndexBuilder, MissingSchema) {
  IndexBuilder builder;
  // The same missing schema is reported in two ways: validate calls it an invalid argument, while
  // get_expect_schema names the builder argument that is missing.
  EXPECT_EQ(builder.validate().error().display(), "An invalid argument was passed: 'no schema passed'");
  EXPECT_EQ(builder.get_expect_schema().error().display(),
            "Missing required index builder argument when open/create index: 'schema'");
}

}  // namespace
}  // namespace teralith
