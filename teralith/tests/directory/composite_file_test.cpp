#include "teralith/directory/composite_file.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/damage.hpp"
#include "teralith_common/vint.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using common::FileSlice;
using common::IoErrorKind;
using common::VecWriter;

// Writes a composite file into memory (no footer: the body is what the reader gets).
template <class Fill>
Bytes write_composite(Fill fill) {
  Bytes out;
  CompositeWrite writer(std::make_unique<VecWriter>(out));
  fill(writer);
  EXPECT_TRUE(writer.close());
  return out;
}

Bytes read(const FileSlice& s) {
  auto b = s.read_bytes().value();
  return Bytes(b.begin(), b.end());
}

TEST(CompositeFile, EmptyFileGolden) {
  const Bytes body = write_composite([](CompositeWrite&) {});
  EXPECT_EQ(body, (Bytes{0x80, 1, 0, 0, 0}));
  auto file = CompositeFile::open(FileSlice(body)).value();
  EXPECT_EQ(file.num_sections(), 0u);
  EXPECT_FALSE(file.open_read(0));
  EXPECT_FALSE(CompositeFile::empty().open_read(0));
}

TEST(CompositeFile, TwoSectionsGoldenTableAndEmptySection) {
  const Bytes body = write_composite([](CompositeWrite& w) {
    ASSERT_TRUE(w.for_field(0).write_all(std::string_view("0123456789")));
    w.for_field(3);
  });
  // sections, then: VInt 2 | VInt 0, field 0, VInt 0 | VInt 10, field 3, VInt 0 | length 15
  const Bytes table = {0x82, 0x80, 0, 0, 0, 0, 0x80, 0x8A, 3, 0, 0, 0, 0x80, 13, 0, 0, 0};
  ASSERT_EQ(body.size(), 10 + table.size());
  EXPECT_EQ(Bytes(body.begin() + 10, body.end()), table);

  auto file = CompositeFile::open(FileSlice(body)).value();
  EXPECT_EQ(read(*file.open_read(0)), Bytes(body.begin(), body.begin() + 10));
  auto empty = file.open_read(3);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_empty());
  EXPECT_EQ(empty->range().start, 10u);
  EXPECT_FALSE(file.open_read(1));
  EXPECT_FALSE(file.open_read_with_idx(0, 1));
}

TEST(CompositeFile, RandomSectionsRoundTrip) {
  std::mt19937 rng(3);
  std::map<std::pair<uint32_t, uint64_t>, Bytes> model;
  const Bytes body = write_composite([&](CompositeWrite& w) {
    for (uint32_t field = 0; field < 20; ++field) {
      const uint64_t idx = rng() % 3 == 0 ? rng() : 0;
      Bytes data(rng() % 300);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      ASSERT_TRUE(w.for_field_with_idx(field, idx).write_all(std::span<const uint8_t>(data)));
      model[{field, idx}] = data;
    }
  });
  auto file = CompositeFile::open(FileSlice(body)).value();
  EXPECT_EQ(file.num_sections(), model.size());
  for (const auto& [key, data] : model) EXPECT_EQ(read(*file.open_read_with_idx(key.first, key.second)), data);
}

TEST(CompositeFile, DamagedTablesGiveTheirErrors) {
  struct Case {
    Bytes body;
    IoErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {{1, 2, 3}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      // count without stop bit before the table ends
      {{0x01, 1, 0, 0, 0}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      // one entry ending right after its offset
      {{0x81, 0x80, 2, 0, 0, 0}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      // one entry ending right after its field
      {{0x81, 0x80, 0, 0, 0, 0, 6, 0, 0, 0}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      // table length larger than the body
      {{0x80, 9, 0, 0, 0}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {{0x80, 0xFF, 0xFF, 0xFF, 0xFF}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      // a section starting past the table
      {{0x81, 0x85, 0, 0, 0, 0, 0x80, 7, 0, 0, 0}, IoErrorKind::InvalidData,
       "Composite file section starts past the section table"},
  };
  for (const Case& c : cases) {
    auto r = CompositeFile::open(FileSlice(c.body));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(CompositeFile, ADuplicateKeyKeepsItsLastRange) {
  // Two entries for field 1 (offsets 0 and 2) over 4 section bytes.
  Bytes body = {'a', 'b', 'c', 'd', 0x82, 0x80, 1, 0, 0, 0, 0x80, 0x82, 1, 0, 0, 0, 0x80, 13, 0, 0, 0};
  auto file = CompositeFile::open(FileSlice(body)).value();
  EXPECT_EQ(read(*file.open_read(1)), (Bytes{'c', 'd'}));
}

// Every prefix and every single-bit flip of a valid file opens or fails cleanly; any
// section handed out lies inside the body (ASan checks the reads).
TEST(CompositeFile, TruncatedAndBitFlippedBodiesNeverReadOutside) {
  const Bytes body = write_composite([](CompositeWrite& w) {
    ASSERT_TRUE(w.for_field(1).write_all(std::string_view("abcdefgh")));
    ASSERT_TRUE(w.for_field_with_idx(2, 300).write_all(std::string_view("xyz")));
    w.for_field(7);
  });
  auto check = [](const Bytes& damaged) {
    auto file = CompositeFile::open(FileSlice(damaged));
    if (!file) return;
    for (uint32_t field : {1u, 2u, 7u}) {
      for (uint64_t idx : {0ull, 300ull}) {
        if (auto s = file->open_read_with_idx(field, idx)) {
          EXPECT_LE(s->range().end, damaged.size());
          (void)s->read_bytes();
        }
      }
    }
  };
  testing::for_each_damaged_copy(body, check);
}

TEST(CompositeFileDeathTest, BeginningASectionTwiceStops) {
  Bytes out;
  CompositeWrite w(std::make_unique<VecWriter>(out));
  w.for_field(2);
  EXPECT_DEATH(w.for_field(2), "assertion failed: !self.offsets.iter\\(\\).any\\(\\|el\\| el.0 == file_addr\\)");
}

}  // namespace
}  // namespace teralith
