/*
 * Tests merging several columnar files into one, with sources stacked one after another or their
 * rows picked through a shuffle order with deletions. Small files are built in memory, opened
 * together as Sources, and passed through the local merge() helper, whose output is opened again
 * and compared. The random test predicts the result by applying the same row selection to the
 * models that the files were written from. The others fix single rules: the choice of numeric
 * type, required columns, grouping, column index forms and dictionaries. A source's position in
 * Sources is the segment ordinal used in each RowAddr and in the list of alive bitsets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/test_columns.hpp"
#include "teralith_columnar/column_index/merge.hpp"
#include "teralith_columnar/columnar/merge.hpp"

namespace teralith::columnar {
namespace {

using testing::ModelColumns;
using testing::write_columnar;

// Keeps the file bytes and their readers together, in the same order.
struct Sources {
  std::vector<std::vector<uint8_t>> files;
  std::vector<ColumnarReader> readers;
  // The pointers refer to elements of readers, so this object must outlive their use and readers
  // must not grow meanwhile.
  std::vector<const ColumnarReader*> pointers() const {
    std::vector<const ColumnarReader*> p;
    for (const auto& r : readers) p.push_back(&r);
    return p;
  }
  std::vector<uint32_t> num_rows() const {
    std::vector<uint32_t> n;
    for (const auto& r : readers) n.push_back(r.num_rows());
    return n;
  }
};

Sources open_sources(std::vector<std::vector<uint8_t>> files) {
  Sources s;
  // The bytes move to their place in the result before any reader is opened from them.
  s.files = std::move(files);
  for (const auto& f : s.files) s.readers.push_back(*ColumnarReader::open(common::HeldBytes(f)));
  return s;
}

// Runs a merge into memory. On failure the error is returned and the bytes written so far are
// dropped.
common::IoResult<std::vector<uint8_t>> merge(const Sources& s, const MergeRowOrder& order,
                                             std::vector<std::pair<std::string, ColumnType>> required = {}) {
  std::vector<uint8_t> out;
  common::VecWriter sink(out);
  const auto readers = s.pointers();
  auto r = merge_columnar(readers, required, order, sink);
  if (!r) return std::unexpected(r.error());
  return out;
}

// Keeps, for the listed source rows in order, the model's per-document values.
ModelColumns select_rows(const std::vector<ModelColumns>& models, const std::vector<RowAddr>& rows) {
  // Takes names and types from the first model, so all models must list the same columns in the
  // same order, as random_model does.
  ModelColumns out = models[0];
  for (auto& c : out) c.codes.clear(), c.ips.clear(), c.texts.clear();
  for (const RowAddr& a : rows) {
    for (size_t k = 0; k < out.size(); ++k) {
      const auto& src = models[a.segment_ord][k];
      // All three vectors are filled for each column, whatever its type, because random_model
      // gives each of them one entry per row.
      out[k].codes.push_back(src.codes[a.row_id]);
      out[k].ips.push_back(src.ips[a.row_id]);
      out[k].texts.push_back(src.texts[a.row_id]);
    }
  }
  return out;
}

TEST(MergeColumnar, RandomColumnsStackedAndShuffledWithDeletes) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    std::mt19937_64 rng(100 + seed);
    std::vector<ModelColumns> models;
    std::vector<std::vector<uint8_t>> files;
    for (int s = 0; s < 3; ++s) {
      // With an odd seed the middle source has a single row; otherwise sizes run from 1 to 800.
      const uint32_t n = s == 1 && seed % 2 ? 1 : 1 + rng() % 800;
      models.push_back(testing::random_model(rng, n));
      ColumnarWriter writer;
      testing::record_model(models.back(), writer);
      files.push_back(write_columnar(writer, n));
    }
    Sources sources = open_sources(files);
    std::vector<std::pair<std::string, ColumnType>> required;
    // expect_reader_matches wants each column present with its exact type. A merge left to itself
    // picks numeric types from the values, as NumericalTypeAfterMerge shows, so each column is
    // required with its type.
    for (const auto& c : models[0]) required.emplace_back(c.name, c.type);

    // Lists all rows of source 0, then 1, then 2, which is the row order that stacking must
    // produce.
    std::vector<RowAddr> all_rows;
    for (uint32_t s = 0; s < 3; ++s)
      for (uint32_t r = 0; r < sources.readers[s].num_rows(); ++r) all_rows.push_back({s, r});
    auto stacked = merge(sources, StackMergeOrder::stack(sources.num_rows()), required);
    ASSERT_TRUE(stacked) << stacked.error().message();
    testing::expect_reader_matches(*ColumnarReader::open(common::HeldBytes(*stacked)), select_rows(models, all_rows),
                                   static_cast<uint32_t>(all_rows.size()));

    ShuffleMergeOrder shuffle;
    for (uint32_t s = 0; s < 3; ++s) {
      std::vector<uint32_t> deleted;
      // Marks about a third of the rows of sources 0 and 1 as deleted; source 2 keeps all of its
      // rows.
      for (uint32_t r = 0; r < sources.readers[s].num_rows(); ++r)
        if (s != 2 && rng() % 3 == 0) deleted.push_back(r);
      if (s == 2) {
        // An empty entry means that no row of this source is deleted. The entry must still be
        // there, since the list is indexed by segment.
        shuffle.alive_bitsets.emplace_back();
      } else {
        shuffle.alive_bitsets.push_back(common::AliveBitSet::from_deleted_docs(deleted, sources.readers[s].num_rows()));
      }
    }
    // The row list has to agree with the bitsets, so only live rows go in. They keep their stacked
    // order here, so this order tests deletion and not reordering.
    for (const RowAddr& a : all_rows) {
      if (!shuffle.alive_bitsets[a.segment_ord] || shuffle.alive_bitsets[a.segment_ord]->is_alive(a.row_id)) {
        shuffle.new_row_id_to_old_row_id.push_back(a);
      }
    }
    auto shuffled = merge(sources, shuffle, required);
    ASSERT_TRUE(shuffled) << shuffled.error().message();
    testing::expect_reader_matches(*ColumnarReader::open(common::HeldBytes(*shuffled)),
                                   select_rows(models, shuffle.new_row_id_to_old_row_id), shuffle.num_rows());
  }
}

// Builds a file from whatever the callback records. num_rows may be larger than the number of
// documents recorded, which leaves rows without values.
std::vector<uint8_t> one_column(uint32_t num_rows, std::function<void(ColumnarWriter&)> record) {
  ColumnarWriter writer;
  record(writer);
  return write_columnar(writer, num_rows);
}

// Merges without required columns, so the type of "n" is the merge's own choice, and expects the
// sources to end up as a single column.
ColumnType merged_type(std::vector<std::vector<uint8_t>> files, const MergeRowOrder& order) {
  Sources s = open_sources(std::move(files));
  auto merged = merge(s, order);
  EXPECT_TRUE(merged) << merged.error().message();
  auto handles = *ColumnarReader::open(common::HeldBytes(*merged))->read_columns("n");
  EXPECT_EQ(handles.size(), 1u);
  return handles[0].column_type();
}

// Gives document d the value values[d], so the row count equals the number of values. The writer
// picks the source type first: small u64 values already arrive at the merge as an I64 column.
std::vector<uint8_t> numbers(std::vector<NumericalValue> values) {
  return one_column(static_cast<uint32_t>(values.size()), [&](ColumnarWriter& w) {
    for (uint32_t d = 0; d < values.size(); ++d) w.record_numerical(d, "n", values[d]);
  });
}

TEST(MergeColumnar, NumericalTypeAfterMerge) {
  using V = NumericalValue;
  auto stacked = [](uint32_t a, uint32_t b) { return MergeRowOrder(StackMergeOrder::stack(std::vector<uint32_t>{a, b})); };
  EXPECT_EQ(merged_type({numbers({V::from_i64(-5), V::from_i64(10)}), numbers({V::from_u64(3), V::from_u64(0)})},
                        stacked(2, 2)),
            ColumnType::I64);
  // No integer type holds both -5 and UINT64_MAX, so the result falls back to F64. In the next
  // case the I64 source has minimum 0, so U64 can hold everything.
  EXPECT_EQ(merged_type({numbers({V::from_i64(-5), V::from_i64(10)}), numbers({V::from_u64(UINT64_MAX), V::from_u64(0)})},
                        stacked(2, 2)),
            ColumnType::F64);
  EXPECT_EQ(merged_type({numbers({V::from_i64(0), V::from_i64(10)}), numbers({V::from_u64(UINT64_MAX)})}, stacked(2, 1)),
            ColumnType::U64);
  // INT64_MAX recorded as u64 makes the first source U64, and the -1 of the second rules U64 out.
  // The merge does not fall back to I64 here, although both numbers would fit in it.
  EXPECT_EQ(merged_type({numbers({V::from_u64(1) , V::from_u64(INT64_MAX)}), numbers({V::from_i64(-1)})}, stacked(2, 1)),
            ColumnType::F64);
  EXPECT_EQ(merged_type({numbers({V::from_u64(uint64_t{1} << 63)}), numbers({V::from_u64(~uint64_t{0})})}, stacked(1, 1)),
            ColumnType::U64);
  EXPECT_EQ(merged_type({numbers({V::from_f64(0.5)}), numbers({V::from_i64(-1)})}, stacked(1, 1)), ColumnType::F64);
  // An I64 column whose every document is deleted does not count.
  ShuffleMergeOrder shuffle;
  // Source 0 loses its only row, so the output is just row 0 of source 1. If the deleted -1 still
  // counted, the type would be F64, as in the case of -5 and UINT64_MAX above.
  shuffle.alive_bitsets.push_back(common::AliveBitSet::from_deleted_docs(std::vector<uint32_t>{0}, 1));
  shuffle.alive_bitsets.emplace_back();
  shuffle.new_row_id_to_old_row_id = {{1, 0}};
  EXPECT_EQ(merged_type({numbers({V::from_i64(-1)}), numbers({V::from_u64(~uint64_t{0})})}, shuffle), ColumnType::U64);
}

TEST(MergeColumnar, RequiredColumns) {
  Sources s = open_sources({one_column(2, [](ColumnarWriter& w) { w.record_numerical(0, "n", NumericalValue::from_i64(-1)); })});
  // The source holds -1, which U64 cannot represent, so the merge must fail. The message is empty,
  // which leaves only the kind to tell the error by.
  std::vector<std::pair<std::string, ColumnType>> req = {{"n", ColumnType::U64}};
  auto failed = merge(s, StackMergeOrder::stack(s.num_rows()), req);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), common::IoErrorKind::InvalidInput);
  EXPECT_EQ(failed.error().message(), "");
  // The source has no column "x": the clash between two numeric types is found from the required
  // list alone.
  req = {{"x", ColumnType::U64}, {"x", ColumnType::I64}};
  EXPECT_EQ(merge(s, StackMergeOrder::stack(s.num_rows()), req).error().message(),
            "Required column conflicts with another required column of the same type category.");
  req = {{"absent", ColumnType::Bool}};
  auto merged = *merge(s, StackMergeOrder::stack(s.num_rows()), req);
  auto absent = testing::open_single(merged, "absent");
  // A required column that no source has is written without values: Optional over two rows, and
  // Full in the merge below, which has zero rows.
  EXPECT_EQ(absent.column_index().get_cardinality(), Cardinality::Optional);
  EXPECT_EQ(absent.num_values(), 0u);
  Sources none = open_sources({one_column(0, [](ColumnarWriter&) {})});
  EXPECT_EQ(testing::open_single(*merge(none, StackMergeOrder::stack(none.num_rows()), req), "absent")
                .column_index()
                .get_cardinality(),
            Cardinality::Full);
}

TEST(MergeColumnar, GroupsByNameThenCategory) {
  // "a" is numeric in one source and a string in the other. They stay two columns with the same
  // name, the numeric one first, and both come before "ab".
  Sources s = open_sources({one_column(1, [](ColumnarWriter& w) {
                              w.record_numerical(0, "a", NumericalValue::from_u64(1));
                              w.record_str(0, "ab", "x");
                            }),
                            one_column(1, [](ColumnarWriter& w) { w.record_str(0, "a", "y"); })});
  auto merged = *merge(s, StackMergeOrder::stack(s.num_rows()));
  auto columns = *ColumnarReader::open(common::HeldBytes(merged))->iter_columns();
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].first, "a");
  EXPECT_EQ(columns[0].second.column_type(), ColumnType::I64);
  EXPECT_EQ(columns[1].second.column_type(), ColumnType::Str);
  EXPECT_EQ(columns[2].first, "ab");
}

TEST(MergeColumnIndex, StackedAndShuffledForms) {
  // Collects the rows that have a value from an Optional or Multivalued index. It must not be
  // given a Full one, for which neither pointer is set.
  auto rows_of = [](const SerializableColumnIndex& s) {
    std::vector<RowId> out;
    const auto* o = std::get_if<SerializableColumnIndex::Optional>(&s.repr);
    const auto* m = std::get_if<SerializableColumnIndex::Multivalued>(&s.repr);
    auto it = (o ? o->rows : m->docs_with_values)->boxed_iter();
    while (auto r = it->next()) out.push_back(*r);
    return out;
  };
  const ColumnIndex full(ColumnIndex::Full{});
  const ColumnIndex optional(OptionalIndex::for_rows(std::vector<RowId>{1, 4}, 6));
  std::vector<ColumnIndex> two_full = {full, full};
  EXPECT_TRUE(std::holds_alternative<ColumnIndex::Full>(
      merge_column_index(two_full, StackMergeOrder::stack(std::vector<uint32_t>{3, 2})).repr));
  std::vector<ColumnIndex> full_optional = {full, optional};
  const auto merged = merge_column_index(full_optional, StackMergeOrder::stack(std::vector<uint32_t>{2, 6}));
  // The first source has 2 rows, both with values, giving 0 and 1. Rows 1 and 4 of the second move
  // up by 2 to 3 and 6, and the total is 2 + 6 = 8 rows.
  EXPECT_EQ(rows_of(merged), (std::vector<RowId>{0, 1, 3, 6}));
  EXPECT_EQ(std::get<SerializableColumnIndex::Optional>(merged.repr).num_rows, 8u);
  // ColumnIndex::empty(2) stands for a source of two rows without values. It turns an otherwise
  // Full result into Optional.
  std::vector<ColumnIndex> with_empty = {full, ColumnIndex::empty(2)};
  EXPECT_TRUE(std::holds_alternative<SerializableColumnIndex::Optional>(
      merge_column_index(with_empty, StackMergeOrder::stack(std::vector<uint32_t>{2, 2})).repr));
  // Multivalued: a Full source of 2 rows and documents with 0, 3 and 1 values.
  const ColumnIndex multi(MultiValueIndex::v2(
      OptionalIndex::for_rows(std::vector<RowId>{1, 2}, 3),
      std::make_shared<VecColumn<RowId>>(std::vector<RowId>{0, 3, 4})));
  std::vector<ColumnIndex> full_multi = {full, multi};
  const auto mv = merge_column_index(full_multi, StackMergeOrder::stack(std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(rows_of(mv), (std::vector<RowId>{0, 1, 3, 4}));
  std::vector<RowId> offsets;
  auto it = std::get<SerializableColumnIndex::Multivalued>(mv.repr).start_offsets->boxed_iter();
  while (auto o = it->next()) offsets.push_back(*o);
  // Each Full row adds one value, giving 0, 1, 2; the documents with 3 and 1 values then add 5 and
  // 6. The document without values has no offset of its own, since offsets follow the rows listed
  // above.
  EXPECT_EQ(offsets, (std::vector<RowId>{0, 1, 2, 5, 6}));
  // Shuffled: deleting the document with 3 values lowers the cardinality to Full/Optional.
  ShuffleMergeOrder shuffle;
  shuffle.alive_bitsets.emplace_back();
  shuffle.alive_bitsets.push_back(common::AliveBitSet::from_deleted_docs(std::vector<uint32_t>{1}, 3));
  // The four output rows hold 1, 1, 0 and 1 values, so none has more than one but one is empty.
  shuffle.new_row_id_to_old_row_id = {{0, 0}, {0, 1}, {1, 0}, {1, 2}};
  EXPECT_EQ(merged_cardinality(full_multi, shuffle), Cardinality::Optional);
}

TEST(MergeColumnar, DictionariesMergeAndDropDeletedTerms) {
  Sources s = open_sources({one_column(2, [](ColumnarWriter& w) {
                              w.record_str(0, "s", "a");
                              w.record_str(1, "s", "c");
                            }),
                            one_column(2, [](ColumnarWriter& w) {
                              w.record_str(0, "s", "b");
                              w.record_str(1, "s", "c");
                            })});
  // Lists a file's dictionary in ordinal order, so the result shows both which terms were kept and
  // how they are numbered.
  auto terms = [](const std::vector<uint8_t>& file) {
    auto col = testing::open_single(file, "s").as_str();
    std::vector<std::string> out;
    for (uint64_t ord = 0; ord < col->dictionary().key_count(); ++ord) {
      std::string t;
      EXPECT_TRUE(*col->ord_to_str(ord, t));
      out.push_back(t);
    }
    return out;
  };
  const auto stacked = *merge(s, StackMergeOrder::stack(s.num_rows()));
  EXPECT_EQ(terms(stacked), (std::vector<std::string>{"a", "b", "c"}));
  auto ords = testing::open_single(stacked, "s").as_str()->term_ord_column();
  std::vector<uint64_t> per_row;
  for (DocId d = 0; d < 4; ++d) per_row.push_back(*ords.first(d));
  // The rows read a, c, b, c. Both sources numbered their own terms 0 and 1, so "c" moves from 1
  // to 2 and "b" from 0 to 1.
  EXPECT_EQ(per_row, (std::vector<uint64_t>{0, 2, 1, 2}));
  ShuffleMergeOrder shuffle;
  shuffle.alive_bitsets.push_back(common::AliveBitSet::from_deleted_docs(std::vector<uint32_t>{0}, 2));
  shuffle.alive_bitsets.emplace_back();
  // Row 0 of source 0 was the only use of "a", so the term leaves the dictionary; "c" stays
  // because live rows still use it.
  shuffle.new_row_id_to_old_row_id = {{0, 1}, {1, 0}, {1, 1}};
  const auto shuffled = *merge(s, shuffle);
  EXPECT_EQ(terms(shuffled), (std::vector<std::string>{"b", "c"}));
}

TEST(MergeColumnar, DictionaryWithKeysOutOfOrderIsAnErrorNotAnAbort) {
  auto file = one_column(2, [](ColumnarWriter& w) {
    w.record_str(0, "s", "a");
    w.record_str(1, "s", "b");
  });
  // These bytes hold the two keys one after the other. Swapping only the letters keeps all sizes
  // and positions in the file the same, so just the key order is damaged.
  const std::vector<uint8_t> deltas = {0x10, 'a', 0x10, 'b'};
  auto at = std::search(file.begin(), file.end(), deltas.begin(), deltas.end());
  // Stops the test if the pattern is missing, since at is dereferenced next.
  ASSERT_NE(at, file.end());
  std::swap(at[1], at[3]);  // the dictionary now lists b before a
  // Opening does not notice the disorder; it has to come out as an error from the merge.
  Sources s = open_sources({file, file});
  auto merged = merge(s, StackMergeOrder::stack(s.num_rows()));
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message(), "dictionary keys out of order");
}

}  // namespace
}  // namespace teralith::columnar
