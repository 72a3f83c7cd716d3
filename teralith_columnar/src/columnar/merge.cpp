/*
 * Merges the columns of several readers into one columnar output whose rows follow a
 * MergeRowOrder. Columns are first grouped by name and type category, then each group is opened,
 * freed of columns that lose all their values, brought to one type and written through a
 * ColumnarSerializer. Index and values are written one after the other from the same row order, so
 * both must visit the rows alike. Text and bytes columns take a longer path: their dictionaries
 * are merged first, and the resulting map from old to new ordinals is applied while the values are
 * streamed.
 */
#include "teralith_columnar/columnar/merge.hpp"

#include <map>
#include <queue>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/counting_writer.hpp"
#include "teralith_common/try.hpp"
#include "teralith_columnar/column_values/u128_based.hpp"
#include "teralith_columnar/column_values/u64_based.hpp"
#include "teralith_columnar/columnar/serializer.hpp"

namespace teralith::columnar {

using common::IoResult;

// The three numerical types share a category, so an I64 column and an F64 column of the same name
// merge into one, while a Str and a Bytes column of that name stay apart.
ColumnTypeCategory category_of(ColumnType type) {
  switch (type) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: return ColumnTypeCategory::Numerical;
    case ColumnType::Bytes: return ColumnTypeCategory::Bytes;
    case ColumnType::Str: return ColumnTypeCategory::Str;
    case ColumnType::Bool: return ColumnTypeCategory::Bool;
    case ColumnType::IpAddr: return ColumnTypeCategory::IpAddr;
    case ColumnType::DateTime: return ColumnTypeCategory::DateTime;
  }
  return ColumnTypeCategory::Numerical;
}

namespace {

// Walks the merged rows one at a time: (source, row) in new-row order.
class MergedRowCursor {
 public:
  // Keeps a pointer to the order, which must therefore outlive the cursor.
  explicit MergedRowCursor(const MergeRowOrder& order) : order_(&order) {}
  std::optional<RowAddr> next() {
    // Stacked sources follow one another with no row dropped. With cumulated ids 3 and 5 and
    // offsets 0 and 3, the cursor gives rows 0 to 2 of source 0, then rows 0 and 1 of source 1.
    if (const auto* stack = std::get_if<StackMergeOrder>(order_)) {
      // A loop rather than a single test, because a source without rows must be stepped over until
      // one with rows is found.
      while (source_ < stack->cumulated_row_ids.size()) {
        if (row_ < stack->cumulated_row_ids[source_] - stack->offset(source_)) return RowAddr{source_, row_++};
        ++source_;
        row_ = 0;
      }
      return std::nullopt;
    }
    // In a shuffled order the list position is the new row id, so row_ counts merged rows here and
    // not rows within a source.
    const auto& rows = std::get<ShuffleMergeOrder>(*order_).new_row_id_to_old_row_id;
    if (row_ >= rows.size()) return std::nullopt;
    return rows[row_++];
  }

 private:
  const MergeRowOrder* order_;
  uint32_t source_ = 0;
  uint32_t row_ = 0;
};

// The values of one column over the merged rows, in the order of the merged index;
// `map(source, value)` may rewrite each value (term ordinals).
template <class T, class Map>
class MergedColumnValues final : public Iterable<T> {
 public:
  MergedColumnValues(std::vector<std::optional<Column<T>>> columns, const MergeRowOrder& order, Map map)
      : columns_(std::move(columns)), order_(&order), map_(std::move(map)) {}

  // Each call builds an iterator with its own cursor, so the values can be walked more than once
  // from the start. The iterator points back to this object and must not outlive it.
  std::unique_ptr<Iterator<T>> boxed_iter() const override {
    struct It final : Iterator<T> {
      const MergedColumnValues* self;
      MergedRowCursor cursor;
      uint32_t source = 0;
      RowRange rows;
      It(const MergedColumnValues* s) : self(s), cursor(*s->order_) {}
      std::optional<T> next() override {
        // Repeats until a row with values turns up; a row without values adds nothing, as its
        // absence is recorded in the merged index instead.
        while (rows.empty()) {
          auto addr = cursor.next();
          if (!addr) return std::nullopt;
          source = addr->segment_ord;
          // A source that lacks the column still has rows in the order, and they are passed over
          // here.
          if (source >= self->columns_.size() || !self->columns_[source]) continue;
          rows = self->columns_[source]->index.value_row_ids(addr->row_id);
          // The end is capped at the number of stored values, since the index may claim more value
          // rows than the column holds.
          rows.end = std::min(rows.end, self->columns_[source]->values->num_vals());
        }
        return self->map_(source, self->columns_[source]->values->get_val(rows.start++));
      }
    };
    return std::make_unique<It>(this);
  }

 private:
  std::vector<std::optional<Column<T>>> columns_;
  const MergeRowOrder* order_;
  Map map_;
};

// For columns whose values mean the same in each source, so the source number can be ignored.
template <class T>
auto identity_map() {
  return [](uint32_t, T v) { return v; };
}

// The merged dictionary's k-way walk: every source stream positioned on the current term.
class TermMerger {
 public:
  // The position in the list is the source number, so an absent source keeps an empty slot. All
  // present streams start out as current, which makes the first advance() move each of them to its
  // first key.
  explicit TermMerger(std::vector<std::optional<sstable::SSTableStreamer>> streams) : streams_(std::move(streams)) {
    for (uint32_t s = 0; s < streams_.size(); ++s) {
      if (streams_[s]) current_.push_back(s);
    }
  }

  // Moves just the streams that held the last term, then takes the smallest waiting key and all
  // sources that share it. With a, c in source 0 and a, b in source 1, the calls give a from both,
  // b from source 1, c from source 0, then false.
  IoResult<bool> advance() {
    for (uint32_t s : current_) {
      const bool more = FW_TRY(streams_[s]->advance());
      // An exhausted stream puts nothing back on the heap and so drops out of the walk.
      if (!more) continue;
      Entry next{key_of(s), s};
      // A damaged dictionary can list its keys out of order; writing them would break the
      // merged table's order.
      if (started_ && !(key_ < next.key)) return std::unexpected(common::invalid_data("dictionary keys out of order"));
      heap_.push(std::move(next));
    }
    // Set only after the first round of pushes: until then key_ is empty, and a first term that is
    // itself empty would fail the order check above.
    started_ = true;
    current_.clear();
    if (heap_.empty()) return false;
    // A copy, because pop() destroys the entry that top() refers to.
    const Entry first = heap_.top();
    heap_.pop();
    key_.assign(first.key.begin(), first.key.end());
    current_.push_back(first.source);
    while (!heap_.empty() && std::ranges::equal(heap_.top().key, key_)) {
      current_.push_back(heap_.top().source);
      heap_.pop();
    }
    return true;
  }
  // The span points into key_, which the next advance() overwrites.
  std::span<const uint8_t> key() const { return key_; }
  // (source, ordinal in its dictionary) of every source holding the current term.
  std::vector<std::pair<uint32_t, uint64_t>> matching_segments() const {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    // These streams still stand on the current term, so their ordinals are right until the next
    // advance().
    for (uint32_t s : current_) out.emplace_back(s, streams_[s]->ordinal());
    return out;
  }

 private:
  struct Entry {
    std::vector<uint8_t> key;
    uint32_t source;
    // Equal keys leave the heap in source order, the lower source first.
    bool operator<(const Entry& o) const {  // reversed: the heap pops the smallest
      return o.key < key || (o.key == key && o.source < source);
    }
  };
  std::vector<uint8_t> key_of(uint32_t s) const {
    const auto k = streams_[s]->key();
    return {k.begin(), k.end()};
  }
  std::vector<std::optional<sstable::SSTableStreamer>> streams_;
  std::priority_queue<Entry> heap_;
  std::vector<uint32_t> current_;
  std::vector<uint8_t> key_;
  bool started_ = false;
};

// Per source, the term ordinals used by alive documents; none where nothing is deleted.
std::vector<std::optional<std::vector<bool>>> term_bitsets(std::span<const std::optional<BytesColumn>> columns,
                                                           const MergeRowOrder& order) {
  std::vector<std::optional<std::vector<bool>>> sets(columns.size());
  const auto* shuffle = std::get_if<ShuffleMergeOrder>(&order);
  // A stacked order drops no rows, so every term stays in use and no set is needed.
  if (shuffle == nullptr) return sets;
  for (size_t s = 0; s < columns.size(); ++s) {
    if (!columns[s] || s >= shuffle->alive_bitsets.size() || !shuffle->alive_bitsets[s]) continue;
    const Column<uint64_t>& ords = columns[s]->term_ord_column();
    // One flag per term of the source's dictionary, at first all unused; a term counts as used
    // once a single alive document refers to it.
    std::vector<bool> used(columns[s]->dictionary().key_count(), false);
    auto it = shuffle->alive_bitsets[s]->iter_alive();
    while (auto doc = it.next()) {
      for (uint64_t ord : ords.values_for_doc(*doc)) {
        // A damaged column may hold an ordinal beyond its dictionary, which must not be written
        // past the end of the set.
        if (ord < used.size()) used[ord] = true;
      }
    }
    sets[s] = std::move(used);
  }
  return sets;
}

// Writes the merged dictionary; gives per source the new ordinal of each old one.
IoResult<std::vector<std::vector<uint64_t>>> serialize_merged_dict(std::span<const std::optional<BytesColumn>> columns,
                                                                   const MergeRowOrder& order, common::Write& out) {
  std::vector<std::vector<uint64_t>> mapping(columns.size());
  std::vector<std::optional<sstable::SSTableStreamer>> streams;
  for (size_t s = 0; s < columns.size(); ++s) {
    if (!columns[s]) {
      // The empty entry keeps the streams aligned with the source numbers that TermMerger reports.
      streams.emplace_back();
      continue;
    }
    // Terms that are dropped below keep the 0 set here; no alive document refers to them, so the
    // value is not looked up for a merged row.
    mapping[s].assign(columns[s]->dictionary().key_count(), 0);
    const sstable::SSTableStreamerBuilder builder = columns[s]->dictionary().stream_builder();
    auto stream = FW_TRY(builder.open_stream());
    streams.emplace_back(std::move(stream));
  }
  const auto bitsets = term_bitsets(columns, order);
  TermMerger merger(std::move(streams));
  sstable::SSTableWriter<sstable::EmptyValueWriter> writer(out);
  uint64_t next_ord = 0;
  while (true) {
    const bool more = FW_TRY(merger.advance());
    if (!more) break;
    const auto holders = merger.matching_segments();
    // A term is kept if at least one source holding it has no deletions or still uses it in an
    // alive document. The ordinal is checked against the set's size before the lookup.
    const bool survives = std::ranges::any_of(holders, [&](const auto& h) {
      return !bitsets[h.first] || (h.second < bitsets[h.first]->size() && (*bitsets[h.first])[h.second]);
    });
    // A dropped term takes no ordinal, so the new ones stay dense. If b is unused among a, b and
    // c, then a becomes 0 and c becomes 1.
    if (!survives) continue;
    FW_TRY(writer.insert(merger.key()));
    // All sources holding the term get the same new ordinal, which is how equal terms from
    // different dictionaries become one.
    for (const auto& [s, old_ord] : holders) {
      if (old_ord < mapping[s].size()) mapping[s][old_ord] = next_ord;
    }
    ++next_ord;
  }
  FW_TRY(writer.finish());
  return mapping;
}

// Both lists have one slot per reader, in reader order. The handles are filled while grouping; the
// columns stay empty until merge_columnar opens those that still have values.
struct GroupedColumns {
  std::optional<ColumnType> required;
  std::vector<std::optional<DynamicColumnHandle>> handles;
  std::vector<std::optional<DynamicColumn>> columns;
};

using GroupKey = std::pair<std::string, uint8_t>;

// The map sorts by name and then by category, and merge_columnar writes the columns in that order.
IoResult<std::map<GroupKey, GroupedColumns>> group_columns_for_merge(
    std::span<const ColumnarReader* const> readers, std::span<const std::pair<std::string, ColumnType>> required) {
  std::map<GroupKey, GroupedColumns> groups;
  auto slot = [&](const std::string& name, ColumnType type) -> GroupedColumns& {
    GroupedColumns& g = groups[{name, static_cast<uint8_t>(category_of(type))}];
    // Sizing the list here gives a slot per reader even to a required column that no reader has.
    g.handles.resize(readers.size());
    return g;
  };
  for (const auto& [name, type] : required) {
    GroupedColumns& g = slot(name, type);
    // Asking twice for the same type is accepted. Asking for one name as both I64 and F64 is an
    // error, because the two fall into the same group and a group has one output type.
    if (!g.required) {
      g.required = type;
    } else if (*g.required != type) {
      return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput,
                                             "Required column conflicts with another required column of the same type category."));
    }
  }
  for (size_t t = 0; t < readers.size(); ++t) {
    auto columns = FW_TRY(readers[t]->iter_columns_raw());
    for (auto& [name, handle] : columns) slot(name, handle.column_type()).handles[t] = handle;
  }
  return groups;
}

// Tells whether the column has no value left once deleted rows are gone. The cheap answers come
// first; only an index that is neither empty nor full needs a walk over the alive documents, which
// stops at the first one with a value.
bool is_empty_after_merge(const DynamicColumn& column, size_t source, const MergeRowOrder& order) {
  if (column.num_values() == 0) return true;
  const auto* shuffle = std::get_if<ShuffleMergeOrder>(&order);
  if (shuffle == nullptr || source >= shuffle->alive_bitsets.size() || !shuffle->alive_bitsets[source]) return false;
  const common::AliveBitSet& alive = *shuffle->alive_bitsets[source];
  const ColumnIndex& index = column.column_index();
  if (std::holds_alternative<ColumnIndex::Empty>(index.repr())) return true;
  // With a full index each row has a value, so the column is empty only when no document is alive.
  if (std::holds_alternative<ColumnIndex::Full>(index.repr())) return alive.num_alive_docs() == 0;
  auto it = alive.iter_alive();
  while (auto doc = it.next()) {
    if (index.has_value(*doc)) return false;
  }
  return true;
}

// A required type wins, then a type shared by all sources. For mixed numerical types the first
// that fits of I64, U64 and F64 is taken: an I64 column from 3 to 5 with a U64 column reaching
// 2^63 gives U64, and with a minimum of -1 instead of 3 it gives F64.
ColumnType column_type_after_merge(const GroupedColumns& g) {
  if (g.required) return *g.required;
  std::optional<ColumnType> only;
  bool same = true;
  bool within_i64 = true, within_u64 = true;
  for (const auto& c : g.columns) {
    if (!c) continue;
    if (only && *only != c->column_type()) same = false;
    only = c->column_type();
    if (const auto* i = std::get_if<Column<int64_t>>(&c->repr())) {
      within_u64 = within_u64 && i->values->min_value() >= 0 && i->values->max_value() >= 0;
    } else if (const auto* u = std::get_if<Column<uint64_t>>(&c->repr())) {
      // The comparison is strict, so INT64_MAX itself counts as not fitting I64. The writer draws
      // the same line when it records U64 values.
      const uint64_t bound = static_cast<uint64_t>(INT64_MAX);
      within_i64 = within_i64 && u->values->min_value() < bound && u->values->max_value() < bound;
    } else {
      within_i64 = within_u64 = false;
    }
  }
  // Categories other than numerical hold a single type, so their groups are settled here.
  if (same && only) return *only;
  return within_i64 ? ColumnType::I64 : within_u64 ? ColumnType::U64 : ColumnType::F64;
}

IoResult<void> coerce_columns(ColumnType type, std::vector<std::optional<DynamicColumn>>& columns) {
  const bool numerical = category_of(type) == ColumnTypeCategory::Numerical;
  for (auto& c : columns) {
    if (!c) continue;
    if (numerical) {
      // The cast needs the numerical types to have the same numbers in both enums.
      auto coerced = c->coerce_numerical(static_cast<NumericalType>(type));
      if (!coerced) return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, ""));
      c = std::move(*coerced);
    } else if (c->column_type() != type) {
      return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput,
                                             "Cannot coerce column of type `" + std::string(column_type_name(c->column_type())) +
                                                 "` to `" + std::string(column_type_name(type)) + "`"));
    }
  }
  return {};
}

std::vector<ColumnIndex> source_indexes(const std::vector<std::optional<DynamicColumn>>& columns,
                                        std::span<const ColumnarReader* const> readers) {
  std::vector<ColumnIndex> indexes;
  for (size_t s = 0; s < columns.size(); ++s) {
    // A missing column is stood in for by an empty index with the source's row count, so the list
    // has one entry per source and those rows are still accounted for.
    indexes.push_back(columns[s] ? columns[s]->column_index() : ColumnIndex::empty(readers[s]->num_rows()));
  }
  return indexes;
}

// Writes index, values and then the index length. Text and bytes are handed over before anything
// is written, because their dictionary has to come ahead of the index.
IoResult<void> write_column_body(ColumnType type, const std::vector<std::optional<DynamicColumn>>& columns,
                                 std::span<const ColumnarReader* const> readers, const MergeRowOrder& order,
                                 common::Write& out) {
  const std::vector<ColumnIndex> indexes = source_indexes(columns, readers);
  const SerializableColumnIndex index = merge_column_index(indexes, order);
  if (type == ColumnType::Str || type == ColumnType::Bytes) {
    std::vector<std::optional<BytesColumn>> bytes;
    for (const auto& c : columns) {
      if (!c) {
        bytes.emplace_back();
      } else {
        // A text column is reduced to the bytes column beneath it, so both types share one merge.
        bytes.push_back(c->as_str() ? std::optional<BytesColumn>(c->as_str()->bytes_column()) : c->as_bytes());
      }
    }
    return merge_bytes_or_str_column(index, bytes, order, out);
  }
  const uint32_t index_len = FW_TRY(serialize_column_index(index, out));
  if (type == ColumnType::IpAddr) {
    std::vector<std::optional<Column<U128>>> ips;
    for (const auto& c : columns) ips.push_back(c ? c->as_ip_addr() : std::nullopt);
    MergedColumnValues<U128, decltype(identity_map<U128>())> values(std::move(ips), order, identity_map<U128>());
    FW_TRY(serialize_u128_column_values(values, out));
  } else {
    std::vector<std::optional<Column<uint64_t>>> codes;
    // The columns have already been coerced to one type, so codes from different sources share one
    // scale and can go into the same value stream unchanged.
    for (const auto& c : columns) codes.push_back(c ? dynamic_column_to_u64_monotonic(*c) : std::nullopt);
    MergedColumnValues<uint64_t, decltype(identity_map<uint64_t>())> values(std::move(codes), order,
                                                                            identity_map<uint64_t>());
    FW_TRY(serialize_u64_based_column_values_codes(values, kColumnarValueCodecs, out));
  }
  return common::write_le<uint32_t>(index_len, out);
}

}  // namespace

// Writes the dictionary, the index, the remapped ordinals, the index length and the dictionary
// length, in this order. The dictionary must be merged first, since the ordinals can't be
// translated without its mapping.
IoResult<void> merge_bytes_or_str_column(const SerializableColumnIndex& index,
                                         std::span<const std::optional<BytesColumn>> columns,
                                         const MergeRowOrder& order, common::Write& out) {
  common::CountingWriter counted(std::make_unique<common::BorrowedWriter>(out));
  const auto mapping = FW_TRY(serialize_merged_dict(columns, order, counted));
  // Read before the index is written, while the counter still covers the dictionary alone.
  const uint64_t dict_len = counted.written_bytes();
  const uint32_t index_len = FW_TRY(serialize_column_index(index, counted));
  std::vector<std::optional<Column<uint64_t>>> ords;
  for (const auto& c : columns) ords.push_back(c ? std::optional<Column<uint64_t>>(c->term_ord_column()) : std::nullopt);
  // An ordinal past its dictionary (damaged source) maps to 0 rather than out of bounds.
  auto remap = [&mapping](uint32_t s, uint64_t old) { return old < mapping[s].size() ? mapping[s][old] : 0; };
  MergedColumnValues<uint64_t, decltype(remap)> values(std::move(ords), order, remap);
  FW_TRY(serialize_u64_based_column_values_codes(values, kColumnarValueCodecs, counted));
  FW_TRY(common::write_le<uint32_t>(index_len, counted));
  return common::write_le<uint32_t>(static_cast<uint32_t>(dict_len), counted);
}

IoResult<void> merge_columnar(std::span<const ColumnarReader* const> readers,
                              std::span<const std::pair<std::string, ColumnType>> required, const MergeRowOrder& order,
                              common::Write& out) {
  ColumnarSerializer serializer(out);
  auto groups = FW_TRY(group_columns_for_merge(readers, required));
  for (auto& [key, group] : groups) {
    if (key.first.find('\0') != std::string::npos) continue;  // such names are never written
    group.columns.resize(readers.size());
    bool any = false;
    for (size_t s = 0; s < readers.size(); ++s) {
      if (!group.handles[s]) continue;
      DynamicColumn column = FW_TRY(group.handles[s]->open());
      // Left out before the type is chosen, so a source whose values were all deleted has no say
      // in it: a lost F64 column does not turn the remaining I64 values into F64.
      if (is_empty_after_merge(column, s, order)) continue;
      group.columns[s] = std::move(column);
      any = true;
    }
    // A required column is written even when no source has a value for it; any other column
    // without values disappears from the output.
    if (!any && !group.required) continue;
    const ColumnType type = column_type_after_merge(group);
    FW_TRY(coerce_columns(type, group.columns));
    // The writer belongs to the serializer, which measures the column's byte range between this
    // call and end_column(). The whole body has to be written in between.
    common::Write& w = serializer.start_serialize_column(key.first, type);
    FW_TRY(write_column_body(type, group.columns, readers, order, w));
    FW_TRY(serializer.end_column());
  }
  return serializer.finalize(merged_num_rows(order));
}

}  // namespace teralith::columnar
