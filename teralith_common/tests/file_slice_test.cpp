/*
 * Tests slicing and reading, mainly on ten bytes whose values equal their offsets, so the bytes
 * read back show which absolute range was used. The cases cover empty slices and edges, nested
 * slices, a slice serving as another slice's file, and the debug text. The death tests match the
 * panic message of each bound check.
 */
#include "teralith_common/file_slice.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace teralith::common {
namespace {

using Bytes = std::vector<uint8_t>;

FileSlice ten_bytes() {
  Bytes b(10);
  std::iota(b.begin(), b.end(), uint8_t{0});
  return FileSlice(std::move(b));
}

Bytes read(const FileSlice& s) {
  // value() throws if the read failed, which fails the calling test.
  heldbytes::HeldBytes b = s.read_bytes().value();
  return Bytes(b.begin(), b.end());
}

TEST(FileSlice, EmptySlice) {
  FileSlice empty = FileSlice::empty();
  EXPECT_EQ(empty.num_bytes(), 0u);
  EXPECT_TRUE(empty.is_empty());
  EXPECT_TRUE(empty.read_bytes().value().is_empty());
}

TEST(FileSlice, SlicingAtTheEdges) {
  FileSlice s = ten_bytes();
  EXPECT_EQ(read(s.slice_to(10)), read(s));
  EXPECT_TRUE(s.slice_from(10).is_empty());
  // An empty slice keeps its position instead of falling back to 0.
  EXPECT_EQ(s.slice_from(10).range().start, 10u);
  auto [left, right] = s.split(0);
  EXPECT_TRUE(left.is_empty());
  EXPECT_EQ(right.num_bytes(), 10u);
  auto [body, tail] = s.split_from_end(3);
  EXPECT_EQ(read(tail), (Bytes{7, 8, 9}));
  EXPECT_EQ(body.num_bytes(), 7u);
  EXPECT_EQ(read(s.slice_from_end(0)), Bytes{});
}

TEST(FileSlice, SubSliceOfSubSliceEqualsTheDirectSlice) {
  FileSlice s = ten_bytes();
  FileSlice nested = s.slice({2, 9}).slice({1, 5});
  // The inner range is relative to the outer one: 1..5 shifted by 2 gives 3..7.
  EXPECT_EQ(nested.range(), (ByteRange{3, 7}));
  EXPECT_EQ(read(nested), read(s.slice({3, 7})));
  EXPECT_EQ(nested.handle(), s.handle());  // no copy: one shared handle
  EXPECT_EQ(read(nested), (Bytes{3, 4, 5, 6}));
}

TEST(FileSlice, ReadBytesSliceUpToTheEnd) {
  FileSlice s = ten_bytes().slice_from(2);
  // The slice starts at 2, so 5..8 reads 7..10 of the file. An end equal to the slice's length is
  // allowed.
  heldbytes::HeldBytes b = s.read_bytes_slice({5, 8}).value();
  EXPECT_EQ(Bytes(b.begin(), b.end()), (Bytes{7, 8, 9}));
  // A slice can serve as the file of another slice.
  FileSlice over(std::make_shared<FileSlice>(s));
  // `over` covers 0..8 of `s`, so 1..3 passes through `s` and becomes 3..5 of the ten bytes.
  EXPECT_EQ(read(over.slice({1, 3})), (Bytes{3, 4}));
  EXPECT_EQ(read(s.slice({1, 3})), (Bytes{3, 4}));
  EXPECT_EQ(s.read_bytes_async({0, 2}).get().value().len(), 2u);
}

TEST(FileSlice, DebugText) {
  FileSlice s = FileSlice(Bytes{1, 2, 3}).slice({1, 3});
  // The handle prints all three of its bytes, while the range shows which part the slice covers.
  EXPECT_EQ(s.debug(), "FileSlice(HeldBytes([1, 2, 3], len=3), 1..3)");
}

TEST(FileSliceDeathTest, BoundViolationsStopWithTheirMessages) {
  FileSlice s = ten_bytes();
  EXPECT_DEATH(s.slice_from(11), "assertion failed: start <= orig_range.end");
  EXPECT_DEATH(s.slice({5, 4}), "assertion failed: end >= start");
  EXPECT_DEATH(s.slice_to(11), "assertion failed: end <= orig_range.end");
  EXPECT_DEATH(s.slice_from_end(11), "assertion failed: start <= orig_range.end");
  // The pattern is a regular expression, so the parentheses need escaping.
  EXPECT_DEATH(s.read_bytes_slice({0, 11}), "end of requested range exceeds the fileslice length \\(11 > 10\\)");
  // Eight bytes are left after slice_from(2), so an end of 9 is one too many.
  EXPECT_DEATH(s.slice_from(2).read_bytes_async({0, 9}), "`to` exceeds the fileslice length");
  EXPECT_DEATH(s.slice_from(UINT64_MAX), "assertion failed: start <= orig_range.end");
}

}  // namespace
}  // namespace teralith::common
