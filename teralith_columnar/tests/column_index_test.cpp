/*
 * Tests the optional row index and the column index built on it, from exact serialized bytes to
 * lookups on reopened data. Helpers write an index into a byte vector and open it again, and the
 * results are compared with fixed values or with a plain sorted list of rows. The last test
 * damages serialized bytes and only requires that opening and querying them stay within bounds.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "teralith_columnar/column_index/column_index.hpp"

namespace teralith::columnar {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes optional_bytes(const std::vector<RowId>& rows, uint32_t num_rows) {
  Bytes out;
  common::VecWriter w(out);
  SpanIterable<RowId> it(rows);
  // The returned count must equal the bytes written.
  const uint64_t n = *serialize_optional_index(it, num_rows, w);
  EXPECT_EQ(n, out.size());
  return out;
}

OptionalIndex open_optional(const std::vector<RowId>& rows, uint32_t num_rows) {
  auto index = OptionalIndex::open(common::HeldBytes(optional_bytes(rows, num_rows)));
  EXPECT_TRUE(index);
  return *index;
}

// Needs rows in ascending order without duplicates, because rank advances through them in step
// with r. The rank of r is the number of rows strictly below it: for rows {1, 4}, rank(4) is 1 and
// rank(5) is 2. Above 300000 rows only every seventh row is probed.
void expect_model(const OptionalIndex& index, const std::vector<RowId>& rows, uint32_t num_rows) {
  ASSERT_EQ(index.num_non_nulls(), rows.size());
  std::set<RowId> set(rows.begin(), rows.end());
  uint32_t rank = 0;
  for (RowId r = 0; r < num_rows; r += (num_rows > 300000 ? 7 : 1)) {
    while (rank < rows.size() && rows[rank] < r) ++rank;
    ASSERT_EQ(index.rank(r), rank) << r;
    ASSERT_EQ(index.contains(r), set.count(r) == 1) << r;
    if (set.count(r)) {
      ASSERT_EQ(index.rank_if_exists(r), rank);
    }
  }
  EXPECT_EQ(index.rows(), rows);
}

TEST(OptionalIndex, GoldenBytes) {
  EXPECT_EQ(optional_bytes({}, 0), (Bytes{0x80, 0, 0}));
  // 0x8A is the row count 10 with the high bit set, which marks the last byte of a VInt.
  EXPECT_EQ(optional_bytes({}, 10), (Bytes{0x8A, 0, 0}));
  // Rows {0, 196608} of 200,000: sparse blocks 0 and 3 with one row each.
  const Bytes two = optional_bytes({0, 196608}, 200000);
  // Row 196608 is 3 * 65536, so both rows have offset 0 in their block, stored as two bytes each.
  // Every block entry then holds the block number and its row count minus one, and the final 2 is
  // the number of non-empty blocks.
  const Bytes tail = {0, 0, 0, 0, /*block 0*/ 0, 0, 0, 0, /*block 3*/ 3, 0, 0, 0, 2, 0};
  ASSERT_GE(two.size(), tail.size());
  EXPECT_EQ(Bytes(two.end() - static_cast<long>(tail.size()), two.end()), tail);
  OptionalIndex index = *OptionalIndex::open(common::HeldBytes(two));
  // 200,000 rows span four blocks of 65536, so the empty blocks 1 and 2 are counted although the
  // bytes leave them out.
  EXPECT_EQ(index.num_blocks(), 4u);
  EXPECT_EQ(index.summary(1).rows_before, 1u);
  EXPECT_EQ(index.summary(3).rows_before, 1u);
  EXPECT_EQ(index.rank(196608), 1u);
  EXPECT_EQ(index.select_cursor().select(1), 196608u);
  // Positions past the last row are valid input: rank gives the total, and rank_if_exists finds
  // nothing.
  EXPECT_EQ(index.rank(300000), 2u);
  EXPECT_FALSE(index.rank_if_exists(10u << 16));
}

TEST(OptionalIndex, DenseThresholdAndFullBlock) {
  std::vector<RowId> rows5119(5119), rows5120(5120), all(65536);
  for (RowId i = 0; i < 5119; ++i) rows5119[i] = i * 3;
  for (RowId i = 0; i < 5120; ++i) rows5120[i] = i * 3;
  for (RowId i = 0; i < 65536; ++i) all[i] = i;
  // The parts are a three-byte VInt for 65536, the block data, four bytes for the block entry and
  // two for the block count. At two bytes per row, 5119 rows take 10238.
  EXPECT_EQ(optional_bytes(rows5119, 65536).size(), 3 + 10238 + 4 + 2u);
  EXPECT_EQ(optional_bytes(rows5120, 65536).size(), 3 + 10240 + 4 + 2u);
  const Bytes full = optional_bytes(all, 65536);
  // A full block stores 65536 - 1 = 0xFFFF as its count, which is why the count is kept minus one:
  // 65536 itself would not fit in two bytes.
  EXPECT_EQ(full[full.size() - 4], 0xFF);
  EXPECT_EQ(full[full.size() - 3], 0xFF);
  expect_model(open_optional(rows5119, 65536), rows5119, 65536);
  expect_model(open_optional(rows5120, 65536), rows5120, 65536);
  expect_model(open_optional(all, 65536), all, 65536);
}

TEST(OptionalIndex, RandomDensitiesAgainstAModel) {
  std::mt19937 rng(4);
  // A full block gets about 66 or 3,277 rows at the two low densities and over 32,000 at the
  // others, which falls on both sides of the 5120 threshold.
  for (double density : {0.001, 0.05, 0.5, 0.99}) {
    const uint32_t num_rows = 200000;
    std::vector<RowId> rows;
    for (RowId r = 0; r < num_rows; ++r)
      if (std::uniform_real_distribution<>(0, 1)(rng) < density) rows.push_back(r);
    expect_model(open_optional(rows, num_rows), rows, num_rows);
  }
}

ColumnIndex serialize_and_open(const SerializableColumnIndex& s, uint32_t version = 2) {
  Bytes out;
  common::VecWriter w(out);
  auto n = serialize_column_index(s, w);
  EXPECT_EQ(*n, out.size());
  auto index = open_column_index(common::HeldBytes(out), version);
  EXPECT_TRUE(index) << index.error().message();
  return *index;
}

// Copies the values into the shared object, so the temporary vectors passed in by the tests may
// die before serialization reads them.
template <class V>
std::shared_ptr<const Iterable<RowId>> owned(V values) {
  struct Owned final : Iterable<RowId> {
    std::vector<RowId> v;
    std::unique_ptr<Iterator<RowId>> boxed_iter() const override { return SpanIterable<RowId>(v).boxed_iter(); }
  };
  auto o = std::make_shared<Owned>();
  o->v.assign(values.begin(), values.end());
  return o;
}

// The first list names the documents that have values, the second the offsets where their values
// start, with a closing end. Document 2 is second in the list, so its values are [2, 3).
TEST(ColumnIndex, MultivaluedVersion2) {
  // Documents 0: two values, 1: none, 2: one value.
  SerializableColumnIndex s{SerializableColumnIndex::Multivalued{owned(std::vector<RowId>{0, 2}),
                                                                  owned(std::vector<RowId>{0, 2, 3}), 3}};
  ColumnIndex index = serialize_and_open(s);
  EXPECT_EQ(index.get_cardinality(), Cardinality::Multivalued);
  EXPECT_EQ(index.num_docs(0), 3u);
  EXPECT_EQ(index.value_row_ids(0), (RowRange{0, 2}));
  // A document without values yields {0, 0}, not an empty range at its neighbour's offset.
  EXPECT_EQ(index.value_row_ids(1), (RowRange{0, 0}));
  EXPECT_EQ(index.value_row_ids(2), (RowRange{2, 3}));
  EXPECT_EQ(index.docid_range_to_rowids(1, 3), (RowRange{2, 3}));
  std::vector<RowId> batch = {0, 1, 2};
  index.select_batch_in_place(0, batch);
  // Value rows 0 and 1 both belong to document 0, which appears once in the result.
  EXPECT_EQ(batch, (std::vector<RowId>{0, 2}));
}

TEST(ColumnIndex, EmptyFullOptional) {
  ColumnIndex empty = ColumnIndex::empty(5);
  std::vector<RowId> batch = {1, 2};
  empty.select_batch_in_place(0, batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(empty.get_cardinality(), Cardinality::Optional);
  // With no documents at all, none lacks a value, so the index counts as full.
  EXPECT_EQ(ColumnIndex::empty(0).get_cardinality(), Cardinality::Full);
  ColumnIndex full = serialize_and_open({ColumnIndex::Full{}});
  batch = {1, 2};
  full.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{1, 2}));
  ColumnIndex opt = serialize_and_open({SerializableColumnIndex::Optional{owned(std::vector<RowId>{1, 4}), 6}});
  // Document 4 is the second of the rows {1, 4}, hence value row 1.
  EXPECT_EQ(opt.value_row_ids(4), (RowRange{1, 2}));
  EXPECT_FALSE(opt.has_value(3));
  batch = {0, 1};
  opt.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{1, 4}));
}

TEST(ColumnIndex, OpenErrors) {
  auto err = [](Bytes b) { return open_column_index(common::HeldBytes(b), 2).error(); };
  EXPECT_EQ(err({}).message(), "Failed to deserialize column index. Empty buffer.");
  EXPECT_EQ(err({}).kind(), common::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(err({3}).message(), "Invalid data");
  // No byte after the leading 1 has its high bit set, so the VInt never ends.
  EXPECT_EQ(err({1, 0x00, 0, 0}).message(), "Reach end of buffer while reading VInt");
}

TEST(ColumnIndex, DamagedBytesNeverReadOutOfBounds) {
  std::vector<RowId> docs, offsets = {0};
  // Document 0 gets one value, 3 gets four, 6 gets three and 9 gets two. Offsets always hold one
  // entry more than docs.
  for (RowId d = 0; d < 70000; d += 3) docs.push_back(d), offsets.push_back(offsets.back() + 1 + d % 4);
  Bytes out;
  common::VecWriter w(out);
  ASSERT_TRUE(serialize_column_index({SerializableColumnIndex::Multivalued{owned(docs), owned(offsets), 70000}}, w));
  std::mt19937 rng(8);
  for (int i = 0; i < 1200; ++i) {
    Bytes damaged = out;
    // Every fourth round cuts the data short; the others change bytes among the last 64, where the
    // trailing metadata lies. The XOR operand is never zero, so each step alters its byte.
    if (i % 4 == 0) {
      damaged.resize(rng() % out.size());
    } else {
      for (int k = 0; k < 3; ++k) damaged[damaged.size() - 1 - rng() % 64] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    auto index = open_column_index(common::HeldBytes(damaged), 2);
    // Rejecting the damage is a valid outcome. If the index opens, its answers may be wrong and
    // are ignored; only the reads themselves are exercised.
    if (!index) continue;
    for (DocId d = 0; d < 70000; d += 997) {
      (void)index->value_row_ids(d);
      std::vector<RowId> batch = {0, 5, 9};
      index->select_batch_in_place(d, batch);
    }
  }
}

}  // namespace
}  // namespace teralith::columnar
