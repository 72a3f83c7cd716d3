/*
 * Collects values document by document and writes them out as sorted columns. Hash maps lead from
 * a column's name to a small state, and the values themselves are appended as encoded operations
 * to a list in the shared arena. The record methods read the state, update it and store it back
 * through the map's callback. At the end serialize() settles each column's type and cardinality,
 * replays its operations and passes index and values to a ColumnarSerializer. Documents must be
 * recorded in rising order.
 */
#include "teralith_columnar/columnar/writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "column_operation.hpp"
#include "heldbytes/panic.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/counting_writer.hpp"
#include "teralith_common/try.hpp"
#include "teralith_columnar/column_index/column_index.hpp"
#include "teralith_columnar/column_values/u128_based.hpp"
#include "teralith_columnar/column_values/u64_based.hpp"
#include "teralith_columnar/columnar/serializer.hpp"
#include "teralith_sstable/sstable_writer.hpp"
#include "teralith_stacker/exp_unrolled_linked_list.hpp"

namespace teralith::columnar {

using common::IoResult;

namespace {

// Stored by value in a map's arena. last_doc means something only when has_last is set.
// cardinality uses the numbers of Cardinality, to which serialize() casts it, and it only grows
// while values are recorded.
struct [[gnu::packed]] ColumnWriterState {
  uint32_t last_doc = 0;
  uint8_t has_last = 0;
  uint8_t cardinality = 0;
  stacker::ExpUnrolledLinkedList ops;
};
// col must stay the first member here and in DictionaryState, because serialize() reads a plain
// ColumnWriterState from the address of any column's state. The two within flags start at 1 and
// are cleared by the first value that does not fit that type.
struct [[gnu::packed]] NumericalState {
  ColumnWriterState col;
  uint8_t forced = 0;
  uint8_t forced_type = 0;
  uint8_t within_i64 = 1;
  uint8_t within_u64 = 1;
};
struct [[gnu::packed]] DictionaryState {
  ColumnWriterState col;
  uint32_t dict_id = 0;
  uint8_t sort_values = 0;
};

// The state of a text or bytes column; a new column gets a new, empty dictionary.
DictionaryState existing_or_new_dictionary(std::optional<DictionaryState> state,
                                           std::vector<stacker::SharedArenaHashMap>& dictionaries) {
  if (state) return *state;
  DictionaryState fresh;
  // The number is taken before the new dictionary is added, so it is that dictionary's index in
  // the list.
  fresh.dict_id = static_cast<uint32_t>(dictionaries.size());
  dictionaries.emplace_back();
  return fresh;
}

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Records one value's operation for `doc` (new-document operation first when needed).
void record_value(ColumnWriterState& s, DocId doc, std::span<const uint8_t> value_op, stacker::MemoryArena& arena) {
  // The next document if none is left out, and 0 for a new column. After documents 0 and 1 it is
  // 2, so a value for document 3 reveals a gap and a second value for document 1 is below it.
  const uint64_t expected = s.has_last ? uint64_t{s.last_doc} + 1 : 0;
  if (doc >= expected) {
    // The maximum keeps a column that is already multivalued from falling back to optional.
    if (doc > expected) s.cardinality = std::max<uint8_t>(s.cardinality, 1);
    std::vector<uint8_t> op;
    encode_new_doc(doc, op);
    s.ops.append(op, arena);
    s.last_doc = doc;
    s.has_last = 1;
  } else {
    // The document already has its new-document operation, so just the value is appended, and the
    // column is multivalued from here on.
    s.cardinality = 2;
  }
  s.ops.append(value_op, arena);
}

std::string value_text(NumericalValue v) {
  switch (v.type) {
    case NumericalType::I64: return "I64(" + std::to_string(v.i64) + ")";
    case NumericalType::U64: return "U64(" + std::to_string(v.u64) + ")";
    case NumericalType::F64: return "F64(" + std::to_string(v.f64) + ")";
  }
  return {};
}

// Whether a column can still be forced to this type. F64 is accepted by any column that is not
// forced yet, as integers can be converted to it.
bool accepts(const NumericalState& s, NumericalType t) {
  if (s.forced) return s.forced_type == static_cast<uint8_t>(t);
  if (t == NumericalType::I64) return s.within_i64;
  if (t == NumericalType::U64) return s.within_u64;
  return true;
}

// I64 is tried before U64, so a column whose values fit both, or one without values, becomes I64.
NumericalType column_numerical_type(const NumericalState& s) {
  if (s.forced) return static_cast<NumericalType>(s.forced_type);
  if (s.within_i64) return NumericalType::I64;
  if (s.within_u64) return NumericalType::U64;
  return NumericalType::F64;
}

// The order-preserving code of a recorded numerical value in a column of type `target`.
uint64_t numerical_code(std::span<const uint8_t> payload, NumericalType target) {
  // The first payload byte is the type the value was recorded with, which may differ from the
  // column's final type.
  const auto type = static_cast<NumericalType>(payload[0]);
  const uint64_t raw = read_le_bytes(payload.subspan(1));
  // Undoes the zigzag step of numerical_op: raw 3 gives 1 xor all ones, which is -2, and raw 4
  // gives 2.
  const int64_t as_i64 = type == NumericalType::I64 ? static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1))
                                                    : static_cast<int64_t>(raw);
  const uint64_t as_u64 = static_cast<uint64_t>(as_i64);
  switch (target) {
    case NumericalType::I64: return common::i64_to_u64(as_i64);
    case NumericalType::U64: return as_u64;
    case NumericalType::F64: {
      // The bits are a double only for a recorded F64; for the integer types the next two lines
      // replace the result with a converted number.
      double d = std::bit_cast<double>(raw);
      if (type == NumericalType::I64) d = static_cast<double>(as_i64);
      if (type == NumericalType::U64) d = static_cast<double>(raw);
      return common::f64_to_u64(d);
    }
  }
  return 0;
}

// The first byte ends up as the most significant, so numbers sort in the same order as the address
// bytes.
U128 ip_value(std::span<const uint8_t> payload) {
  U128 v = 0;
  for (size_t i = 0; i < 16 && i < payload.size(); ++i) v = (v << 8) | payload[i];
  return v;
}

// A column gathered for serialization.
struct Gathered {
  std::string_view name;
  ColumnType type;
  const stacker::ArenaHashMap* map;
  // Where the column's state lies in the map's own arena, not in the writer's.
  stacker::Addr addr;
};

// The index input and the value payloads of one column's operations.
struct DecodedColumn {
  std::vector<RowId> docs;  // optional: rows; multivalued: documents with values
  // Used for multivalued columns only: the position in values where each document starts, plus a
  // closing entry with the total.
  std::vector<RowId> offsets;
  std::vector<std::span<const uint8_t>> values;
};

// Replays the operations into index input and payloads. In a multivalued column, two values for
// document 0 and one for document 2 give docs 0, 2 and offsets 0, 2, 3. The payloads are views
// into ops, which must stay unchanged while the result is in use.
DecodedColumn decode(std::span<const uint8_t> ops, Cardinality cardinality) {
  DecodedColumn d;
  bool started = false;
  uint32_t current = 0;
  walk_operations(
      ops,
      [&](uint32_t doc) {
        // An optional column has one value per new-document operation, so the document can be
        // listed before its value is seen.
        if (cardinality == Cardinality::Optional) d.docs.push_back(doc);
        current = doc;
        started = false;
      },
      [&](std::span<const uint8_t> payload) {
        // The first value after a new document opens that document's range; later ones merely
        // extend it.
        if (cardinality == Cardinality::Multivalued && !started) {
          d.docs.push_back(current);
          d.offsets.push_back(static_cast<RowId>(d.values.size()));
          started = true;
        }
        d.values.push_back(payload);
      });
  // The closing offset, without which the last document's range would have no end.
  if (cardinality == Cardinality::Multivalued) d.offsets.push_back(static_cast<RowId>(d.values.size()));
  return d;
}

// A full column needs no lists, as value n belongs to row n. The other forms carry num_rows as
// well, since rows after the last listed document would otherwise go unnoticed.
SerializableColumnIndex index_input(const DecodedColumn& d, Cardinality cardinality, uint32_t num_rows) {
  auto iterable = [](const std::vector<RowId>& v) { return std::make_shared<SpanIterable<RowId>>(v); };
  switch (cardinality) {
    case Cardinality::Full: return {ColumnIndex::Full{}};
    case Cardinality::Optional: return {SerializableColumnIndex::Optional{iterable(d.docs), num_rows}};
    case Cardinality::Multivalued:
      return {SerializableColumnIndex::Multivalued{iterable(d.docs), iterable(d.offsets), num_rows}};
  }
  return {ColumnIndex::Full{}};
}

// Index, values, index length: the same layout that the merge writes. For text and bytes columns
// the caller puts the dictionary in front and its length behind.
IoResult<void> write_u64_column(const DecodedColumn& d, Cardinality cardinality, uint32_t num_rows,
                                const std::vector<uint64_t>& codes, common::Write& out) {
  const SerializableColumnIndex index = index_input(d, cardinality, num_rows);
  const uint32_t index_len = FW_TRY(serialize_column_index(index, out));
  SpanIterable<uint64_t> values(codes);
  FW_TRY(serialize_u64_based_column_values_codes(values, kColumnarValueCodecs, out));
  return common::write_le<uint32_t>(index_len, out);
}

}  // namespace

void ColumnarWriter::record_numerical(DocId doc, std::string_view column, NumericalValue value) {
  const std::vector<uint8_t> op = numerical_op(value);
  // The callback receives the stored state, or nothing for a new column, and what it returns
  // becomes the new state.
  numerical_.arena_map_lookup<NumericalState>(bytes_of(column), [&](std::optional<NumericalState> s) {
    NumericalState state = s.value_or(NumericalState{});
    // A forced column takes its exact type only. An I64 value is refused by a column forced to
    // F64, even though a conversion exists.
    if (state.forced) {
      if (state.forced_type != static_cast<uint8_t>(value.type)) {
        heldbytes::panic("Input type forbidden. This column has been forced to type " +
                      std::string(numerical_type_name(static_cast<NumericalType>(state.forced_type))) + ", received " +
                      value_text(value));
      }
    } else if (value.type == NumericalType::I64) {
      if (value.i64 < 0) state.within_u64 = 0;
    } else if (value.type == NumericalType::U64) {
      // INT64_MAX itself already rules out I64, the same bound that column_type_after_merge
      // applies.
      if (value.u64 >= static_cast<uint64_t>(INT64_MAX)) state.within_i64 = 0;
    } else {
      state.within_i64 = state.within_u64 = 0;
    }
    record_value(state.col, doc, op, arena_);
    return state;
  });
}

void ColumnarWriter::record_datetime(DocId doc, std::string_view column, int64_t timestamp_nanos) {
  // A timestamp is recorded as an I64 value, so serialize() can decode it with numerical_code.
  const std::vector<uint8_t> op = numerical_op(NumericalValue::from_i64(timestamp_nanos));
  datetime_.arena_map_lookup<ColumnWriterState>(bytes_of(column), [&](std::optional<ColumnWriterState> s) {
    ColumnWriterState state = s.value_or(ColumnWriterState{});
    record_value(state, doc, op, arena_);
    return state;
  });
}

void ColumnarWriter::record_bool(DocId doc, std::string_view column, bool value) {
  // 0x41 marks a value with one payload byte. That byte is written for false as well.
  const uint8_t op[2] = {0x41, static_cast<uint8_t>(value ? 1 : 0)};
  bool_.arena_map_lookup<ColumnWriterState>(bytes_of(column), [&](std::optional<ColumnWriterState> s) {
    ColumnWriterState state = s.value_or(ColumnWriterState{});
    record_value(state, doc, op, arena_);
    return state;
  });
}

void ColumnarWriter::record_ip_addr(DocId doc, std::string_view column, std::span<const uint8_t, 16> address) {
  uint8_t op[17];
  // 0x40 for a value plus the payload length of 16.
  op[0] = 0x50;
  std::memcpy(op + 1, address.data(), 16);
  ip_addr_.arena_map_lookup<ColumnWriterState>(bytes_of(column), [&](std::optional<ColumnWriterState> s) {
    ColumnWriterState state = s.value_or(ColumnWriterState{});
    record_value(state, doc, op, arena_);
    return state;
  });
}

void ColumnarWriter::record_str(DocId doc, std::string_view column, std::string_view value) {
  record_dictionary_value(doc, column, ColumnType::Str, bytes_of(value));
}

void ColumnarWriter::record_bytes(DocId doc, std::string_view column, std::span<const uint8_t> value) {
  record_dictionary_value(doc, column, ColumnType::Bytes, value);
}

void ColumnarWriter::record_dictionary_value(DocId doc, std::string_view column, ColumnType type,
                                             std::span<const uint8_t> value) {
  stacker::ArenaHashMap& map = type == ColumnType::Str ? str_ : bytes_;
  map.arena_map_lookup<DictionaryState>(bytes_of(column), [&](std::optional<DictionaryState> s) {
    DictionaryState state = existing_or_new_dictionary(s, dictionaries_);
    // Looked up after the call above, since adding a dictionary may move the others in memory.
    stacker::SharedArenaHashMap& dict = dictionaries_[state.dict_id];
    // Read before the lookup, so a new term gets the number of terms already present. Ids thus
    // follow first appearance, and serialize() later replaces them with sorted ordinals.
    const uint32_t next_id = static_cast<uint32_t>(dict.len());
    const uint32_t id = dict.arena_map_lookup<uint32_t>(value, arena_, [&](std::optional<uint32_t> v) {
      return v.value_or(next_id);
    });
    // Id 300 becomes 0x42, 0x2C, 0x01. Id 0 needs no payload and is the single byte 0x40, which
    // read_le_bytes turns back into 0.
    std::vector<uint8_t> op = {static_cast<uint8_t>(0x40 | fewest_bytes(id))};
    append_le_bytes(id, fewest_bytes(id), op);
    record_value(state.col, doc, op, arena_);
    return state;
  });
}

// Creates the column if it doesn't exist, so it is written even if no value follows. Numerical
// columns are also pinned to the type, which panics when values already recorded do not fit it.
void ColumnarWriter::record_column_type(std::string_view column, ColumnType type, bool sort_values_within_row) {
  if (sort_values_within_row && type != ColumnType::Str && type != ColumnType::Bytes) {
    heldbytes::panic("sort_values_within_row is only allowed for Bytes and Str columns");
  }
  const auto key = bytes_of(column);
  switch (type) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64:
      numerical_.arena_map_lookup<NumericalState>(key, [&](std::optional<NumericalState> s) {
        NumericalState state = s.value_or(NumericalState{});
        const auto t = static_cast<NumericalType>(type);
        if (!accepts(state, t)) {
          heldbytes::panic("assertion failed: self.compatible_numerical_types.is_type_accepted(numerical_type)");
        }
        state.forced = 1;
        state.forced_type = static_cast<uint8_t>(t);
        return state;
      });
      return;
    case ColumnType::Str:
    case ColumnType::Bytes:
      (type == ColumnType::Str ? str_ : bytes_).arena_map_lookup<DictionaryState>(key, [&](std::optional<DictionaryState> s) {
        DictionaryState state = existing_or_new_dictionary(s, dictionaries_);
        // Replaces any earlier choice; the flag has no effect before serialize().
        state.sort_values = sort_values_within_row ? 1 : 0;
        return state;
      });
      return;
    case ColumnType::Bool:
    case ColumnType::IpAddr:
    case ColumnType::DateTime: {
      stacker::ArenaHashMap& map = type == ColumnType::Bool ? bool_ : type == ColumnType::IpAddr ? ip_addr_ : datetime_;
      // These types have nothing to configure, so an existing state goes back unchanged.
      map.arena_map_lookup<ColumnWriterState>(key, [](std::optional<ColumnWriterState> s) {
        return s.value_or(ColumnWriterState{});
      });
      return;
    }
  }
}

// Takes the arena measure as a member pointer, so that allocated and used bytes are summed over
// the same parts. Each map has an arena of its own besides the shared one.
size_t ColumnarWriter::held_bytes(size_t (stacker::MemoryArena::*arena_bytes)() const) const {
  size_t total = (arena_.*arena_bytes)();
  for (const stacker::ArenaHashMap* m : {&numerical_, &datetime_, &bool_, &ip_addr_, &bytes_, &str_}) {
    total += (m->arena().*arena_bytes)() + m->mem_usage();
  }
  for (const auto& d : dictionaries_) total += d.mem_usage();
  return total;
}

size_t ColumnarWriter::mem_usage() const { return held_bytes(&stacker::MemoryArena::mem_usage); }

size_t ColumnarWriter::used_bytes() const { return held_bytes(&stacker::MemoryArena::used_bytes); }

IoResult<void> ColumnarWriter::serialize(uint32_t num_rows, common::Write& out) {
  std::vector<Gathered> columns;
  auto gather = [&](const stacker::ArenaHashMap& map, auto type_of) {
    auto it = map.iter();
    while (auto entry = it.next()) {
      const std::string_view name(reinterpret_cast<const char*>(entry->first.data()), entry->first.size());
      columns.push_back(Gathered{name, type_of(entry->second), &map, entry->second});
    }
  };
  // The numerical type is settled only now, when all values have been seen.
  gather(numerical_, [&](stacker::Addr a) {
    return to_column_type(column_numerical_type(numerical_.arena().read<NumericalState>(a)));
  });
  gather(bytes_, [](stacker::Addr) { return ColumnType::Bytes; });
  gather(str_, [](stacker::Addr) { return ColumnType::Str; });
  gather(bool_, [](stacker::Addr) { return ColumnType::Bool; });
  gather(ip_addr_, [](stacker::Addr) { return ColumnType::IpAddr; });
  gather(datetime_, [](stacker::Addr) { return ColumnType::DateTime; });
  // Sorting by name and then by type code gives the order of the table keys, in which a zero byte
  // stands between the two.
  std::sort(columns.begin(), columns.end(), [](const Gathered& a, const Gathered& b) {
    return a.name != b.name ? a.name < b.name : to_code(a.type) < to_code(b.type);
  });

  ColumnarSerializer serializer(out);
  std::vector<uint8_t> ops;
  std::vector<uint64_t> codes;
  for (const Gathered& c : columns) {
    // Such a name could not be told from a shorter one followed by the separator.
    if (c.name.find('\0') != std::string_view::npos) continue;
    const ColumnWriterState col = c.map->arena().read<ColumnWriterState>(c.addr);
    Cardinality cardinality = static_cast<Cardinality>(col.cardinality);
    // Catches rows missing at the end, which recording can't notice. With last document 3 and 6
    // rows, 4 is less than 6, so a column that looked full becomes optional.
    const uint64_t docs_seen = col.has_last ? uint64_t{col.last_doc} + 1 : 0;
    if (docs_seen < num_rows) cardinality = std::max(cardinality, Cardinality::Optional);
    // The buffer is shared by all columns and may be cleared here because the payload views of the
    // previous column are no longer used.
    ops.clear();
    col.ops.read_to_end(arena_, ops);
    const DecodedColumn decoded = decode(ops, cardinality);
    common::Write& w = serializer.start_serialize_column(c.name, c.type);
    codes.clear();
    switch (c.type) {
      case ColumnType::I64:
      case ColumnType::U64:
      case ColumnType::F64: {
        const auto target = static_cast<NumericalType>(c.type);
        for (auto p : decoded.values) codes.push_back(numerical_code(p, target));
        FW_TRY(write_u64_column(decoded, cardinality, num_rows, codes, w));
        break;
      }
      case ColumnType::DateTime:
        // Coded as I64, the type that record_datetime stored.
        for (auto p : decoded.values) codes.push_back(numerical_code(p, NumericalType::I64));
        FW_TRY(write_u64_column(decoded, cardinality, num_rows, codes, w));
        break;
      case ColumnType::Bool:
        for (auto p : decoded.values) codes.push_back(!p.empty() && p[0] == 1 ? 1 : 0);
        FW_TRY(write_u64_column(decoded, cardinality, num_rows, codes, w));
        break;
      case ColumnType::IpAddr: {
        std::vector<U128> ips;
        for (auto p : decoded.values) ips.push_back(ip_value(p));
        const SerializableColumnIndex index = index_input(decoded, cardinality, num_rows);
        const uint32_t index_len = FW_TRY(serialize_column_index(index, w));
        SpanIterable<U128> values(ips);
        FW_TRY(serialize_u128_column_values(values, w));
        FW_TRY(common::write_le<uint32_t>(index_len, w));
        break;
      }
      case ColumnType::Str:
      case ColumnType::Bytes: {
        const DictionaryState ds = c.map->arena().read<DictionaryState>(c.addr);
        const stacker::SharedArenaHashMap& dict = dictionaries_[ds.dict_id];
        std::vector<std::pair<std::span<const uint8_t>, uint32_t>> terms;
        auto it = dict.iter(arena_);
        while (auto e = it.next()) terms.emplace_back(e->first, arena_.read<uint32_t>(e->second));
        // The dictionary is written in byte order, so a term's position after this sort is its
        // ordinal.
        std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) {
          return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end());
        });
        // Leads from the id of first appearance to the ordinal. If "b" was recorded before "a",
        // their ids are 0 and 1 and the table holds 1, 0.
        std::vector<uint64_t> ord_of_id(terms.size());
        // Counts just the dictionary: index and values go to w directly, so the count is still
        // right when it is written after them.
        common::CountingWriter dict_out(std::make_unique<common::BorrowedWriter>(w));
        sstable::SSTableWriter<sstable::EmptyValueWriter> table(dict_out);
        for (size_t ord = 0; ord < terms.size(); ++ord) {
          FW_TRY(table.insert(terms[ord].first));
          ord_of_id[terms[ord].second] = ord;
        }
        FW_TRY(table.finish());
        for (auto p : decoded.values) codes.push_back(ord_of_id[read_le_bytes(p)]);
        // Ordinals follow term order, so sorting the codes within one document's range sorts its
        // terms. In the other cardinalities a document has at most one value, and no offsets are
        // filled.
        if (cardinality == Cardinality::Multivalued && ds.sort_values) {
          for (size_t i = 0; i + 1 < decoded.offsets.size(); ++i) {
            std::sort(codes.begin() + decoded.offsets[i], codes.begin() + decoded.offsets[i + 1]);
          }
        }
        FW_TRY(write_u64_column(decoded, cardinality, num_rows, codes, w));
        FW_TRY(common::write_le<uint32_t>(static_cast<uint32_t>(dict_out.written_bytes()), w));
        break;
      }
    }
    FW_TRY(serializer.end_column());
  }
  return serializer.finalize(num_rows);
}

}  // namespace teralith::columnar
