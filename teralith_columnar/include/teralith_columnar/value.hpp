// The types of columns and of their values.
//
// ColumnType codes (one byte at the end of every column key): I64 0, U64 1, F64 2,
// Bytes 3, Str 4, Bool 5, IpAddr 6, DateTime 7. Cardinality codes (the first byte of a
// column index): Full 0, Optional 1, Multivalued 2.
//
// Thread safety: plain values and pure functions.

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace teralith::columnar {

using RowId = uint32_t;
using DocId = uint32_t;
using U128 = unsigned __int128;

enum class ColumnType : uint8_t { I64 = 0, U64 = 1, F64 = 2, Bytes = 3, Str = 4, Bool = 5, IpAddr = 6, DateTime = 7 };

std::optional<ColumnType> column_type_from_code(uint8_t code);
inline uint8_t to_code(ColumnType t) { return static_cast<uint8_t>(t); }
// "I64", "U64", "F64", "Bytes", "Str", "Bool", "IpAddr", "DateTime".
std::string_view column_type_name(ColumnType t);

enum class NumericalType : uint8_t { I64 = 0, U64 = 1, F64 = 2 };
inline ColumnType to_column_type(NumericalType t) { return static_cast<ColumnType>(t); }
std::string_view numerical_type_name(NumericalType t);

enum class Cardinality : uint8_t { Full = 0, Optional = 1, Multivalued = 2 };

struct NumericalValue {
  NumericalType type = NumericalType::U64;
  union {
    int64_t i64;
    uint64_t u64;
    double f64;
  };
  NumericalValue() : u64(0) {}
  static NumericalValue from_i64(int64_t v) { NumericalValue n; n.type = NumericalType::I64; n.i64 = v; return n; }
  static NumericalValue from_u64(uint64_t v) { NumericalValue n; n.type = NumericalType::U64; n.u64 = v; return n; }
  static NumericalValue from_f64(double v) { NumericalValue n; n.type = NumericalType::F64; n.f64 = v; return n; }

  // A signed integer if the text is one, else an unsigned one, else a float; a whole
  // float becomes I64 when |x| <= 2^63 and U64 when 0 <= x <= 2^64 (saturating). Text that
  // is no number gives the one error value, "InvalidData".
  static std::expected<NumericalValue, std::string> from_str(std::string_view text);

  friend bool operator==(const NumericalValue& a, const NumericalValue& b);
};

}  // namespace teralith::columnar
