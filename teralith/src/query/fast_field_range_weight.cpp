/*
 * Turns a range over terms into a scorer over a fast-field column. The field's type picks the
 * path: text and bytes bounds become dictionary ordinals, IP bounds become 128-bit integers, JSON
 * bounds go by the type of their value, and the rest are read as u64. Every path but the IP one
 * ends in u64_range_scorer, so a bound must first take the u64 form that the column is compared
 * in. A segment without the column gives an empty scorer, while a bound of an unfit type gives an
 * error.
 */
#include <cmath>
#include <limits>

#include "teralith/query/const_scorer.hpp"
#include "teralith/query/empty_query.hpp"
#include "teralith/query/range_query.hpp"
#include "teralith/schema/json_path.hpp"
#include "teralith_common/order_preserving.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

using columnar::ColumnType;
using columnar::U128;

namespace {

using U64Bound = Bound<uint64_t>;

// Most significant byte first: the bytes 1, 2 give 1 * 256 + 2 = 258. Empty input gives 0, and
// beyond eight bytes the leading ones are shifted out.
uint64_t read_be(std::span<const uint8_t> bytes) {
  uint64_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

// Converts the value of each bound with a function that may fail, keeping the bound's kind. An
// unbounded side never reaches `f`, and the first error, lower side before upper, ends the whole
// conversion.
template <class T, class F>
Result<BoundsRange<T>> try_map(const BoundsRange<Term>& bounds, F&& f) {
  auto one = [&](const Bound<Term>& b) -> Result<Bound<T>> {
    if (b.is_unbounded()) return Bound<T>::unbounded();
    T v = FW_TRY(f(*b.value()));
    return b.kind() == Bound<Term>::Kind::Included ? Bound<T>::included(v) : Bound<T>::excluded(v);
  };
  BoundsRange<T> out;
  out.lower_bound = FW_TRY(one(bounds.lower_bound));
  out.upper_bound = FW_TRY(one(bounds.upper_bound));
  return out;
}

Result<uint64_t> term_to_u64(const Term& term) {
  const auto v = term.serialized_value_bytes();
  const TermType t = term.typ();
  const bool numeric = t == TermType::U64 || t == TermType::I64 || t == TermType::F64 || t == TermType::Date;
  if (!numeric || v.size() != 8) {
    return std::unexpected(TeralithError::invalid_argument("Expected term with u64, i64, f64 or date, but got " +
                                                           term.debug().value_or("Term(?)")));
  }
  // Returned as stored, not turned back into a signed or floating-point number, because the range
  // scorer works on the u64 form.
  return read_be(v);
}

Result<U128> term_to_ip(const Term& term) {
  const auto v = term.serialized_value_bytes();
  if (term.typ() != TermType::IpAddr || v.size() != 16) {
    return std::unexpected(TeralithError::invalid_argument("Expected ip address"));
  }
  // The first byte ends up highest, so integer order equals the byte order of the addresses and a
  // range can be tested with plain comparisons.
  U128 out = 0;
  for (uint8_t b : v) out = (out << 8) | b;
  return out;
}

// The column name of a term: the field's name, and for a JSON term its path with each
// segment's own dots escaped, so that the fast-field readers split it as stored.
std::string column_name(const Term& term, const Schema& schema) {
  std::string name = schema.get_field_name(term.field());
  const auto path = term.get_json_path();
  if (!path) return name;
  name += '.';
  for (char c : *path) {
    // The separator becomes a bare dot, while a dot or backslash inside a segment gains a
    // backslash: in field `attrs`, the segments `a.b` and `c` give `attrs.a\.b.c`.
    if (c == kJsonPathSegmentSep) {
      name += '.';
    } else {
      if (c == '.' || c == '\\') name += '\\';
      name += c;
    }
  }
  return name;
}

// Text and bytes columns compare their keys through the column dictionary's ordinals. A
// JSON bound's key is its value after the path and type; another bound's, its value bytes.
Result<BoxedScorer> ordinal_range_scorer(const columnar::BytesColumn& column, const BoundsRange<Term>& bounds,
                                         Score boost, bool json) {
  auto key = [json](const Term& t) {
    if (json) return t.leaf_value_bytes();
    const auto v = t.serialized_value_bytes();
    return std::vector<uint8_t>(v.begin(), v.end());
  };
  // Ordinals have meaning only within one dictionary, so the bounds are mapped through the same
  // column whose ordinals are then scanned, anew for each segment.
  const BoundsRange<uint64_t> ords = FW_TRY(term_bounds_to_ord(column.dictionary(), bounds.map(key)));
  return u64_range_scorer(column.term_ord_column(), boost, ords);
}

// A JSON number bound converted to the u64 form of a column of another numerical type,
// so that the converted range holds exactly the column values inside the original one.
// None: nothing can match.
std::optional<U64Bound> convert_number_bound(const Bound<Term>& bound, bool lower, ColumnType column) {
  if (bound.is_unbounded()) return U64Bound::unbounded();
  const Term& term = *bound.value();
  const TermType type = *term.json_value_type();
  const uint64_t stored = read_be(term.leaf_value_bytes());
  const bool included = bound.kind() == Bound<Term>::Kind::Included;
  auto same_kind = [included](uint64_t v) { return included ? U64Bound::included(v) : U64Bound::excluded(v); };
  const bool same = (type == TermType::F64 && column == ColumnType::F64) ||
                    (type == TermType::I64 && column == ColumnType::I64) ||
                    (type == TermType::U64 && column == ColumnType::U64);
  if (same) return same_kind(stored);
  if (type == TermType::I64) {
    const int64_t v = common::u64_to_i64(stored);
    if (column == ColumnType::F64) return same_kind(common::f64_to_u64(static_cast<double>(v)));
    // A u64 column holds nothing negative. As a lower bound, -5 therefore limits nothing; as an
    // upper bound it shuts out every value.
    if (v < 0) return lower ? std::optional(U64Bound::unbounded()) : std::nullopt;
    return same_kind(static_cast<uint64_t>(v));
  }
  if (type == TermType::U64) {
    if (column == ColumnType::F64) return same_kind(common::f64_to_u64(static_cast<double>(stored)));
    // Above the i64 maximum the cast below would wrap to a negative number. Such a bound lies past
    // every column value, so it rules out everything as a lower bound and nothing as an upper one.
    if (stored > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return lower ? std::nullopt : std::optional(U64Bound::unbounded());
    }
    return same_kind(common::i64_to_u64(static_cast<int64_t>(stored)));
  }
  // An f64 bound on an integer column.
  const double v = common::u64_to_f64(stored);
  // NaN compares false with everything, so the limit tests below would let it through to an
  // integer cast, which is undefined for it.
  if (std::isnan(v)) return std::nullopt;
  const bool to_i64 = column == ColumnType::I64;
  // The high limits are 2^63 and 2^64, one above the largest column value, because a double can
  // hold these powers exactly but not the maxima themselves. The low limits are the smallest
  // column values.
  const double low_limit = to_i64 ? -9223372036854775808.0 : 0.0;
  const double high_limit = to_i64 ? 9223372036854775808.0 : 18446744073709551616.0;
  // Clamps at the top, since casting a double at or beyond the end of the integer type is
  // undefined. The bottom needs no clamp: smaller values have returned before the calls that pass
  // `v`.
  auto as_column = [to_i64](double whole) -> uint64_t {
    if (to_i64) {
      if (whole >= 9223372036854775808.0) return common::i64_to_u64(std::numeric_limits<int64_t>::max());
      return common::i64_to_u64(static_cast<int64_t>(whole));
    }
    if (whole >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(whole);
  };
  if (v < low_limit) return lower ? std::optional(U64Bound::unbounded()) : std::nullopt;
  if (v > high_limit) return lower ? std::nullopt : std::optional(U64Bound::included(as_column(high_limit)));
  if (std::trunc(v) == v) return same_kind(as_column(v));
  // A fraction moves to the nearest integer inside the range and becomes included whatever its
  // kind was: both > 2.5 and >= 2.5 turn into >= 3, and both < 2.5 and <= 2.5 into <= 2.
  return U64Bound::included(as_column(lower ? std::ceil(v) : std::floor(v)));
}

Result<BoxedScorer> json_scorer(const SegmentReader& reader, const BoundsRange<Term>& bounds, const std::string& name,
                                Score boost) {
  // One bound's term settles the value type, and with it the kind of column, for the whole range.
  const Term& first = first_bound_term(bounds);
  const auto type = first.json_value_type();
  const FastFieldReaders& fast = reader.fast_fields();
  if (type == TermType::Date) {
    // Only date columns are asked for, so the stored bounds need no conversion between types,
    // unlike the numbers below.
    const auto column = FW_TRY(fast.u64_lenient_for_type(std::vector{ColumnType::DateTime}, name));
    if (!column) return empty_scorer();
    auto value = [](const Term& t) -> Result<uint64_t> { return read_be(t.leaf_value_bytes()); };
    const BoundsRange<uint64_t> range = FW_TRY(try_map<uint64_t>(bounds, value));
    return u64_range_scorer(column->first, boost, range);
  }
  if (type == TermType::Str) {
    const auto column = FW_TRY(fast.str(name));
    if (!column) return empty_scorer();
    return ordinal_range_scorer(column->bytes_column(), bounds, boost, true);
  }
  if (type == TermType::U64 || type == TermType::I64 || type == TermType::F64) {
    // The numbers under a JSON path may be stored in a column of a type other than the bound's, so
    // all three are accepted. The type found, `column->second`, then steers the conversion of both
    // bounds.
    const auto column =
        FW_TRY(fast.u64_lenient_for_type(std::vector{ColumnType::F64, ColumnType::I64, ColumnType::U64}, name));
    if (!column) return empty_scorer();
    const auto lower = convert_number_bound(bounds.lower_bound, true, column->second);
    const auto upper = convert_number_bound(bounds.upper_bound, false, column->second);
    if (!lower || !upper) return empty_scorer();
    return u64_range_scorer(column->first, boost, BoundsRange<uint64_t>{*lower, *upper});
  }
  return std::unexpected(TeralithError::invalid_argument("unsupported value bytes type in json term value_bytes " +
                                                         std::string(term_type_name(first.typ()))));
}

Result<BoxedScorer> ip_scorer(const SegmentReader& reader, const BoundsRange<Term>& bounds, const std::string& name,
                              Score boost) {
  const BoundsRange<U128> range = FW_TRY(try_map<U128>(bounds, term_to_ip));
  const auto column = FW_TRY(reader.fast_fields().column_opt<U128>(name));
  if (!column) return empty_scorer();
  constexpr U128 kMax = ~U128{0};
  // Both ends are inclusive. An unbounded side keeps the column's own minimum or maximum.
  U128 start = column->values->min_value();
  U128 end = column->values->max_value();
  bool nothing = false;
  using Kind = Bound<U128>::Kind;
  if (range.lower_bound.kind() == Kind::Included) start = *range.lower_bound.value();
  // An excluded bound moves one address inwards. Past the highest address the addition would wrap
  // to 0, and below address 0 the subtraction further down would wrap to the highest, making an
  // empty range match; `nothing` records both cases.
  if (range.lower_bound.kind() == Kind::Excluded) {
    nothing |= *range.lower_bound.value() == kMax;
    start = *range.lower_bound.value() + 1;
  }
  if (range.upper_bound.kind() == Kind::Included) end = *range.upper_bound.value();
  if (range.upper_bound.kind() == Kind::Excluded) {
    nothing |= *range.upper_bound.value() == 0;
    end = *range.upper_bound.value() - 1;
  }
  // A start of 1 with an end of 0 is an inverted range, which contains no address.
  if (nothing) {
    start = 1;
    end = 0;
  }
  return std::make_unique<ConstScorer<RangeDocSet<U128>>>(RangeDocSet<U128>(start, end, *column), boost);
}

}  // namespace

Result<BoxedScorer> FastFieldRangeWeight::scorer(const SegmentReader& reader, Score boost) const {
  const Term& term = first_bound_term(bounds_);
  const FieldType& type = reader.schema().get_field_entry(term.field()).field_type();
  const std::string name = column_name(term, reader.schema());
  const FastFieldReaders& fast = reader.fast_fields();
  switch (type.kind()) {
    case FieldType::Kind::Bytes: {
      const auto column = FW_TRY(fast.bytes(name));
      if (!column) return empty_scorer();
      return ordinal_range_scorer(*column, bounds_, boost, false);
    }
    case FieldType::Kind::Str: {
      const auto column = FW_TRY(fast.str(name));
      if (!column) return empty_scorer();
      return ordinal_range_scorer(column->bytes_column(), bounds_, boost, false);
    }
    case FieldType::Kind::IpAddr: return ip_scorer(reader, bounds_, name, boost);
    case FieldType::Kind::JsonObject: return json_scorer(reader, bounds_, name, boost);
    default: break;
  }
  // The bounds are converted before the column is looked up, so a term of an unfit type is an
  // error even in a segment that lacks the column.
  const BoundsRange<uint64_t> range = FW_TRY(try_map<uint64_t>(bounds_, term_to_u64));
  const auto column = FW_TRY(fast.u64_lenient_for_type(
      std::vector{ColumnType::U64, ColumnType::I64, ColumnType::F64, ColumnType::DateTime}, name));
  if (!column) return empty_scorer();
  return u64_range_scorer(column->first, boost, range);
}

}  // namespace teralith
