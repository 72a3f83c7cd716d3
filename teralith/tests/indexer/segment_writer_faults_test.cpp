// A segment written while the file system fails one call: the writer reports the
// failure, or, when it reports success, the segment reads back whole. Never a segment
// that claims success and reads back damaged or short.
#include <gtest/gtest.h>

#include <array>

#include "posix_file/fault_injecting_file_system.hpp"
#include "support/segment_writer_fixture.hpp"
#include "teralith/store/store_reader.hpp"
#include "test_support/temp_dir.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using posix_file::FaultInjectingFileSystem;
using posix_file::Op;

constexpr Field kFaultsBody(0);
constexpr Field kRank(1);

Schema schema() {
  SchemaBuilder b;
  b.add_text_field("body", TextOptions().set_indexing_options(TextFieldIndexing().set_index_option(
                               IndexRecordOption::WithFreqsAndPositions)) |
                               STORED);
  NumericOptions rank;
  rank.indexed = rank.fast = rank.stored = true;
  b.add_field(FieldEntry("rank", FieldType::u64(rank)));
  return std::move(b).build();
}

std::vector<CompactDoc> documents() {
  std::vector<CompactDoc> docs;
  for (uint64_t i = 0; i < 300; ++i) {
    CompactDoc doc;
    std::string text;
    for (uint64_t w = 0; w < 20; ++w) text += "w" + std::to_string((i * 7 + w * 13) % 97) + " ";
    EXPECT_TRUE(doc.add_text(kFaultsBody, text));
    EXPECT_TRUE(doc.push_field_value(kRank, OwnedValue::u64(i)));
    docs.push_back(std::move(doc));
  }
  return docs;
}

Result<Segment> write_segment(const Index& index, const std::vector<CompactDoc>& docs) {
  auto writer = FW_TRY(SegmentWriter::for_segment(15'000'000, index.new_segment()));
  for (size_t i = 0; i < docs.size(); ++i) {
    FW_TRY(writer.add_document(AddOperation{i, docs[i]}));
  }
  const Segment segment = writer.segment().with_max_doc(writer.max_doc());
  FW_TRY(std::move(writer).finalize());
  return segment;
}

// Everything the segment gives back, as text, to compare runs.
struct Content {
  testing::Postings body, rank;
  std::vector<std::string> stored;
  std::vector<uint64_t> fast;
  friend bool operator==(const Content&, const Content&) = default;
};

Content read_all(const Segment& segment) {
  Content c;
  auto reader = SegmentReader::open(segment);
  EXPECT_TRUE(reader) << reader.error().display();
  if (!reader) return c;
  c.body = testing::read_field(*reader, kFaultsBody);
  c.rank = testing::read_field(*reader, kRank);
  auto store = reader->get_store_reader(4);
  EXPECT_TRUE(store);
  auto fast = reader->fast_fields().column_opt<uint64_t>("rank").value();
  EXPECT_TRUE(fast);
  for (DocId d = 0; d < reader->max_doc(); ++d) {
    c.stored.emplace_back(store->get(d).value().get_first(kFaultsBody)->as_str().value_or(""));
    c.fast.push_back(fast->first(d).value_or(999));
  }
  return c;
}

TEST(SegmentWriterFaults, EveryFailedCallIsReportedOrHarmless) {
  const auto docs = documents();
  TempDir reference_dir;
  auto counting = std::make_shared<FaultInjectingFileSystem>();
  const Index reference_index = testing::index_with_schema(reference_dir.path(), schema(), counting);
  counting->clear_faults();
  auto reference = write_segment(reference_index, docs);
  ASSERT_TRUE(reference) << reference.error().display();
  std::array<int, posix_file::kOpCount> calls{};
  for (int op = 0; op < posix_file::kOpCount; ++op) calls[op] = counting->calls(static_cast<Op>(op));
  const Content expected = read_all(*reference);
  ASSERT_EQ(expected.stored.size(), docs.size());

  for (Op op : {Op::open, Op::write, Op::fsync, Op::close}) {
    ASSERT_GT(calls[static_cast<size_t>(op)], 0);
    for (int n = 1; n <= calls[static_cast<size_t>(op)]; ++n) {
      SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << static_cast<int>(op));
      TempDir dir;
      auto fs = std::make_shared<FaultInjectingFileSystem>();
      const Index index = testing::index_with_schema(dir.path(), schema(), fs);
      fs->clear_faults();
      fs->fail(op, n);
      auto written = write_segment(index, docs);
      fs->clear_faults();
      if (written) {
        EXPECT_EQ(read_all(*written), expected);
      }
      if (op == Op::write || op == Op::fsync) {
        EXPECT_FALSE(written);
      }
    }
  }
}

}  // namespace
}  // namespace teralith
