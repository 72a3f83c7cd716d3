// DynamicColumn: a column of whichever ColumnType a file holds; DynamicColumnHandle: a
// column found in a file but not read yet.
//
// Column bytes: numeric types: column index, column values, u32 LE index length;
// Str/Bytes: dictionary, then a U64 column of term ordinals laid out as above, then u32
// LE dictionary length.
//
// Thread safety: immutable and shared.

#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "teralith_common/file_slice.hpp"
#include "teralith_columnar/column.hpp"

namespace teralith::columnar {

// The ColumnType of a column of T values.
template <class T>
constexpr ColumnType column_type_of() {
  if constexpr (std::is_same_v<T, int64_t>) return ColumnType::I64;
  if constexpr (std::is_same_v<T, uint64_t>) return ColumnType::U64;
  if constexpr (std::is_same_v<T, double>) return ColumnType::F64;
  if constexpr (std::is_same_v<T, bool>) return ColumnType::Bool;
  if constexpr (std::is_same_v<T, common::DateTime>) return ColumnType::DateTime;
  if constexpr (std::is_same_v<T, U128>) return ColumnType::IpAddr;
}

class DynamicColumn {
 public:
  // One alternative per ColumnType, in code order.
  using Repr = std::variant<Column<int64_t>, Column<uint64_t>, Column<double>, BytesColumn, StrColumn, Column<bool>,
                            Column<U128>, Column<common::DateTime>>;
  DynamicColumn(Repr repr) : repr_(std::move(repr)) {}

  ColumnType column_type() const { return static_cast<ColumnType>(repr_.index()); }
  const Repr& repr() const { return repr_; }
  const ColumnIndex& column_index() const;
  // Number of values (term ordinals for Str and Bytes).
  uint32_t num_values() const;

  // The same values seen as another numerical type (a view), or none when they do not
  // fit it or the column is not I64, U64 or F64.
  std::optional<DynamicColumn> coerce_numerical(NumericalType target) const;

  std::optional<StrColumn> as_str() const;
  std::optional<BytesColumn> as_bytes() const;
  std::optional<Column<U128>> as_ip_addr() const;

 private:
  Repr repr_;
};

// Bool, I64, U64, F64 and DateTime columns through their order-preserving u64 codes;
// none for the other types.
std::optional<Column<uint64_t>> dynamic_column_to_u64_monotonic(const DynamicColumn& column);

class DynamicColumnHandle {
 public:
  DynamicColumnHandle(common::FileSlice slice, ColumnType type, uint32_t format_version)
      : slice_(std::move(slice)), type_(type), format_version_(format_version) {}
  ColumnType column_type() const { return type_; }
  uint32_t format_version() const { return format_version_; }
  const common::FileSlice& file_slice() const { return slice_; }
  uint64_t num_bytes() const { return slice_.num_bytes(); }

  common::IoResult<DynamicColumn> open() const;
  // Any column as u64: numeric types their stored codes, Str/Bytes their term ordinals,
  // IpAddr its compact codes.
  common::IoResult<Column<uint64_t>> open_u64_lenient() const;

 private:
  common::FileSlice slice_;
  ColumnType type_;
  uint32_t format_version_;
};

}  // namespace teralith::columnar
