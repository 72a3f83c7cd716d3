// The bundle of a new segment's component writers: which files it makes, the order it
// closes them in, and what a failure while opening leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "indexer/segment_serializer.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/index/segment_reader.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;

std::vector<std::string> component_files(const Index& index, const Segment& segment) {
  std::vector<std::string> names;
  for (SegmentComponent c : kAllSegmentComponents) {
    if (c == SegmentComponent::Delete) continue;
    const std::string path = segment.meta().relative_path(c);
    if (index.directory().exists(path).value()) names.push_back(path);
  }
  return names;
}

bool is_managed(const Index& index, const std::string& name) {
  const auto managed = index.directory().managed_paths();
  return std::ranges::find(managed, name) != managed.end();
}

TEST(SegmentSerializer, AnEmptyBundleClosesIntoSixReadableFiles) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const Segment segment = index.new_segment();
  auto serializer = SegmentSerializer::for_segment(segment);
  ASSERT_TRUE(serializer) << serializer.error().display();
  // The fast-field file's content belongs to the caller; an empty columnar file here.
  auto fast = FastFieldsWriter::from_schema_and_tokenizer_manager(index.schema(), index.fast_field_tokenizers());
  ASSERT_TRUE(fast);
  ASSERT_TRUE(fast->serialize(serializer->fast_field_write()));
  auto closed = std::move(*serializer).close();
  ASSERT_TRUE(closed) << closed.error().display();

  const auto files = component_files(index, segment);
  EXPECT_EQ(files.size(), 6u);
  for (const auto& name : files) EXPECT_TRUE(is_managed(index, name)) << name;

  auto norms = segment.open_read(SegmentComponent::FieldNorms);
  ASSERT_TRUE(norms);
  auto composite = CompositeFile::open(*norms);
  ASSERT_TRUE(composite);
  EXPECT_EQ(composite->num_sections(), 0u);
  // Every file has its footer and parses: the segment opens.
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader) << reader.error().display();
  EXPECT_EQ(reader->max_doc(), 0u);
}

TEST(SegmentSerializer, FieldNormsTakenOutAreNotClosedTwice) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const Segment segment = index.new_segment().with_max_doc(2);
  auto serializer = SegmentSerializer::for_segment(segment);
  ASSERT_TRUE(serializer);
  auto norms = serializer->extract_fieldnorms_serializer();
  ASSERT_TRUE(norms);
  EXPECT_FALSE(serializer->extract_fieldnorms_serializer());
  const std::vector<uint8_t> codes = {3, 7};
  ASSERT_TRUE(norms->serialize_field(testing::body_field(), codes));
  ASSERT_TRUE(norms->close());
  auto fast = FastFieldsWriter::from_schema_and_tokenizer_manager(index.schema(), index.fast_field_tokenizers());
  ASSERT_TRUE(fast->serialize(serializer->fast_field_write()));
  ASSERT_TRUE(std::move(*serializer).close());

  // A second close would have appended a second table and footer: the file would not open.
  auto file = segment.open_read(SegmentComponent::FieldNorms);
  ASSERT_TRUE(file) << file.error().display();
  auto readers = FieldNormReaders::open(*file);
  ASSERT_TRUE(readers);
  auto body = readers->get_field(testing::body_field());
  ASSERT_TRUE(body && *body);
  EXPECT_EQ((*body)->fieldnorm_id(1), 7);
}

TEST(SegmentSerializer, AFailedOpenLeavesOnlyCollectableFiles) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const Segment segment = index.new_segment();
  // Someone else's file under the field-norm name: opening it for writing fails.
  auto squatter = segment.open_write(SegmentComponent::FieldNorms);
  ASSERT_TRUE(squatter);
  ASSERT_TRUE(common::terminate(std::move(*squatter)));

  auto serializer = SegmentSerializer::for_segment(segment);
  ASSERT_FALSE(serializer);
  ASSERT_NE(serializer.error().open_write_error(), nullptr);
  const auto store = segment.meta().relative_path(SegmentComponent::Store);
  const auto fast = segment.meta().relative_path(SegmentComponent::FastFields);
  EXPECT_TRUE(is_managed(index, store));
  EXPECT_TRUE(is_managed(index, fast));

  // No segment names them: the next collection removes them.
  auto gc = index.directory().garbage_collect([] { return std::unordered_set<std::string>{"meta.json"}; });
  ASSERT_TRUE(gc) << gc.error().display();
  EXPECT_FALSE(index.directory().exists(store).value());
  EXPECT_FALSE(index.directory().exists(fast).value());
}

}  // namespace
}  // namespace teralith
