/*
 * Turns the stored bytes of one column into a typed column held in a variant, and lets callers
 * view that column under another type. A handle reads its slice, and the type tag picks a reader
 * that first uses a length trailer at the end to separate two parts. For numbers these are the row
 * index and the values; for bytes and text they are a term dictionary and a nested numeric column
 * of ordinals. Read failures travel upward as IoResult errors, whereas a conversion that cannot be
 * done yields an empty optional.
 */
#include "teralith_columnar/dynamic_column.hpp"

#include <cmath>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "teralith_columnar/column_values/u128_based.hpp"
#include "teralith_columnar/column_values/u64_based.hpp"

namespace teralith::columnar {

using common::IoResult;

namespace {

common::IoError damaged_column() { return common::invalid_data("column bytes shorter than their trailer"); }

// Splits B into (B[0, L), B[L, n - 4)) where L is the u32 LE at n - 4.
IoResult<std::pair<heldbytes::HeldBytes, heldbytes::HeldBytes>> split_trailer(const heldbytes::HeldBytes& bytes) {
  // Must come first: the subspan and the bound below both compute len() - 4.
  if (bytes.len() < 4) return std::unexpected(damaged_column());
  const uint32_t len = common::load_le<uint32_t>(bytes.as_span().subspan(bytes.len() - 4));
  // A length of exactly n - 4 is accepted and leaves the second part empty. With n = 14 and L = 6
  // the parts are [0, 6) and [6, 10).
  if (len > bytes.len() - 4) return std::unexpected(damaged_column());
  return std::make_pair(bytes.slice(0, len), bytes.slice(len, bytes.len() - 4));
}

// T decides only how the value part is read: U128 goes to the mapped reader, other types to the
// u64 based one. The version reaches the index reader alone.
template <class T>
IoResult<Column<T>> open_numeric(const heldbytes::HeldBytes& bytes, uint32_t version) {
  auto [index_bytes, value_bytes] = FW_TRY(split_trailer(bytes));
  // FW_TRY stays out of the aggregate: returning from inside a half-built object skips the
  // destruction of the members already built (a g++ statement-expression fault).
  ColumnIndex index = FW_TRY(open_column_index(std::move(index_bytes), version));
  if constexpr (std::is_same_v<T, U128>) {
    auto values = FW_TRY(open_u128_mapped(std::move(value_bytes)));
    return Column<T>{std::move(index), std::move(values)};
  } else {
    auto values = FW_TRY(load_u64_based_column_values<T>(std::move(value_bytes)));
    return Column<T>{std::move(index), std::move(values)};
  }
}

IoResult<BytesColumn> open_bytes(const heldbytes::HeldBytes& bytes, uint32_t version) {
  auto [dict_bytes, ord_bytes] = FW_TRY(split_trailer(bytes));
  auto dictionary = FW_TRY(sstable::Dictionary::from_bytes(std::move(dict_bytes)));
  // The ordinals form a complete numeric column with a trailer of its own, so a second split
  // happens inside this call.
  Column<uint64_t> ords = FW_TRY(open_numeric<uint64_t>(ord_bytes, version));
  return BytesColumn(std::make_shared<const sstable::Dictionary>(std::move(dictionary)), std::move(ords));
}

// The first function maps stored values to the target type and the second maps values of the
// target type back. The index is copied unchanged, since a conversion does not alter which rows
// have values.
template <class From, class To>
Column<To> convert(const Column<From>& c) {
  auto values = map_column<From, To>(
      c.values, [](From v) { return static_cast<To>(v); },
      [](To v) {
        // Casting a NaN or out-of-range double to an integer is undefined, so those inputs are
        // settled before the final cast. NaN needs its own test because it fails both comparisons.
        if constexpr (std::is_floating_point_v<To>) {
          // Bounds of a range search: truncated toward zero, saturating.
          if (std::isnan(v)) return From{0};
          if (v <= static_cast<To>(std::numeric_limits<From>::min())) return std::numeric_limits<From>::min();
          // For uint64_t the maximum rounds up to 2^64 as a double, so >= catches that value too.
          // The next double below, 2^64 - 2048, fits the cast.
          if (v >= static_cast<To>(std::numeric_limits<From>::max())) return std::numeric_limits<From>::max();
        }
        return static_cast<From>(v);
      });
  return Column<To>{c.index, std::move(values)};
}

// Hands an opened typed column on as a DynamicColumn.
template <class C>
IoResult<DynamicColumn> as_dynamic(IoResult<C> opened) {
  // An error returns from here as it came, which lets the switch in open() pass a reader's result
  // straight in.
  auto column = FW_TRY(std::move(opened));
  return DynamicColumn(std::move(column));
}

}  // namespace

// Text and bytes columns answer with the index of their ordinal column, since the dictionary knows
// nothing of rows. For the other types the reference points into repr_ and must not outlive it.
const ColumnIndex& DynamicColumn::column_index() const {
  return std::visit(
      [](const auto& c) -> const ColumnIndex& {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, BytesColumn> || std::is_same_v<C, StrColumn>) {
          return c.term_ord_column().index;
        } else {
          return c.index;
        }
      },
      repr_);
}

// Counts stored values, not documents or distinct terms: a term used by three rows adds three
// ordinals.
uint32_t DynamicColumn::num_values() const {
  return std::visit(
      [](const auto& c) -> uint32_t {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, BytesColumn> || std::is_same_v<C, StrColumn>) {
          return c.term_ord_column().values->num_vals();
        } else {
          return c.values->num_vals();
        }
      },
      repr_);
}

// Only I64, U64 and F64 columns can succeed. Conversion between the integer types is all or
// nothing, decided from the column's value bounds, while conversion to F64 is accepted even though
// large integers may round, as 2^53 + 1 does to 2^53.
std::optional<DynamicColumn> DynamicColumn::coerce_numerical(NumericalType target) const {
  constexpr uint64_t kI64Max = static_cast<uint64_t>(INT64_MAX);
  if (const auto* i = std::get_if<Column<int64_t>>(&repr_)) {
    if (target == NumericalType::I64) return *this;
    if (target == NumericalType::F64) return DynamicColumn(convert<int64_t, double>(*i));
    // Only U64 is left as a target here. A minimum of -1 refuses the whole column, because the
    // cast would turn it into a huge unsigned value.
    if (i->values->min_value() < 0) return std::nullopt;
    return DynamicColumn(convert<int64_t, uint64_t>(*i));
  }
  if (const auto* u = std::get_if<Column<uint64_t>>(&repr_)) {
    if (target == NumericalType::U64) return *this;
    if (target == NumericalType::F64) return DynamicColumn(convert<uint64_t, double>(*u));
    // A maximum of 2^63 is already one too large for int64_t.
    if (u->values->max_value() > kI64Max) return std::nullopt;
    return DynamicColumn(convert<uint64_t, int64_t>(*u));
  }
  // A double column is never narrowed to an integer type, even if its values are whole.
  if (std::holds_alternative<Column<double>>(repr_) && target == NumericalType::F64) return *this;
  return std::nullopt;
}

std::optional<StrColumn> DynamicColumn::as_str() const {
  if (const auto* s = std::get_if<StrColumn>(&repr_)) return *s;
  return std::nullopt;
}
std::optional<BytesColumn> DynamicColumn::as_bytes() const {
  if (const auto* b = std::get_if<BytesColumn>(&repr_)) return *b;
  return std::nullopt;
}
std::optional<Column<U128>> DynamicColumn::as_ip_addr() const {
  if (const auto* c = std::get_if<Column<U128>>(&repr_)) return *c;
  return std::nullopt;
}

// Text, bytes and U128 columns give no result here; the rest keep their index and have their
// values replaced by u64 codes.
std::optional<Column<uint64_t>> dynamic_column_to_u64_monotonic(const DynamicColumn& column) {
  return std::visit(
      [](const auto& c) -> std::optional<Column<uint64_t>> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, BytesColumn> || std::is_same_v<C, StrColumn> ||
                      std::is_same_v<C, Column<U128>>) {
          return std::nullopt;
        } else {
          return Column<uint64_t>{c.index, to_u64_codes(c.values)};
        }
      },
      column.repr());
}

IoResult<DynamicColumn> DynamicColumnHandle::open() const {
  const heldbytes::HeldBytes bytes = FW_TRY(slice_.read_bytes());
  const uint32_t v = format_version_;
  switch (type_) {
    case ColumnType::I64: return as_dynamic(open_numeric<int64_t>(bytes, v));
    case ColumnType::U64: return as_dynamic(open_numeric<uint64_t>(bytes, v));
    case ColumnType::F64: return as_dynamic(open_numeric<double>(bytes, v));
    case ColumnType::Bool: return as_dynamic(open_numeric<bool>(bytes, v));
    case ColumnType::DateTime: return as_dynamic(open_numeric<common::DateTime>(bytes, v));
    case ColumnType::IpAddr: return as_dynamic(open_numeric<U128>(bytes, v));
    case ColumnType::Bytes: return as_dynamic(open_bytes(bytes, v));
    case ColumnType::Str: {
      auto column = FW_TRY(open_bytes(bytes, v));
      // Text shares the bytes layout, so it is opened the same way and only then wrapped.
      return DynamicColumn(StrColumn(std::move(column)));
    }
  }
  // Reached only when type_ holds a value outside the listed enumerators.
  return std::unexpected(common::invalid_data("Invalid data"));
}

// Gives a u64 view of the column whatever its type tag, without restoring the declared type. For
// text and bytes the result holds term ordinals, which mean something only together with the
// dictionary that is dropped here.
IoResult<Column<uint64_t>> DynamicColumnHandle::open_u64_lenient() const {
  const heldbytes::HeldBytes bytes = FW_TRY(slice_.read_bytes());
  switch (type_) {
    case ColumnType::Bytes:
    case ColumnType::Str: {
      const auto column = FW_TRY(open_bytes(bytes, format_version_));
      return column.term_ord_column();
    }
    case ColumnType::IpAddr: {
      auto [index_bytes, value_bytes] = FW_TRY(split_trailer(bytes));
      ColumnIndex index = FW_TRY(open_column_index(std::move(index_bytes), format_version_));
      auto values = FW_TRY(open_u128_as_compact_u64(std::move(value_bytes)));
      return Column<uint64_t>{std::move(index), std::move(values)};
    }
    // Types such as F64 or DateTime are read as plain u64 too, so callers get the stored codes and
    // not the typed values.
    default: return open_numeric<uint64_t>(bytes, format_version_);
  }
}

}  // namespace teralith::columnar
