// ColumnValues: the values of a column read by row (RowId), whatever codec stores them,
// and the order-preserving u64 codes that every stored value type is turned into.
//
// Codes (a < b exactly when code(a) < code(b)):
//   u64       the value                  i64       the bits with the top bit flipped
//   f64       sign clear: bits | 2^63; sign set: ~bits
//   bool      false 0, true 1 (any code but 0 reads as true)
//   DateTime  the i64 code of its nanosecond timestamp
//   RowId     zero-extended (reads the low 32 bits)
//
// Thread safety: implementations are immutable and shared; every read may run on any
// number of threads at once.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "heldbytes/panic.hpp"
#include "teralith_common/date_time.hpp"
#include "teralith_common/order_preserving.hpp"
#include "teralith_columnar/iterable.hpp"
#include "teralith_columnar/value.hpp"

namespace teralith::columnar {

template <class T>
struct MonotonicCode;

template <>
struct MonotonicCode<uint64_t> {
  static uint64_t to_code(uint64_t v) { return v; }
  static uint64_t from_code(uint64_t c) { return c; }
};
template <>
struct MonotonicCode<int64_t> {
  static uint64_t to_code(int64_t v) { return common::i64_to_u64(v); }
  static int64_t from_code(uint64_t c) { return common::u64_to_i64(c); }
};
template <>
struct MonotonicCode<double> {
  static uint64_t to_code(double v) { return common::f64_to_u64(v); }
  static double from_code(uint64_t c) { return common::u64_to_f64(c); }
};
template <>
struct MonotonicCode<bool> {
  static uint64_t to_code(bool v) { return v ? 1 : 0; }
  static bool from_code(uint64_t c) { return c != 0; }
};
template <>
struct MonotonicCode<common::DateTime> {
  static uint64_t to_code(common::DateTime v) { return common::i64_to_u64(v.into_timestamp_nanos()); }
  static common::DateTime from_code(uint64_t c) { return common::DateTime::from_timestamp_nanos(common::u64_to_i64(c)); }
};
template <>
struct MonotonicCode<uint32_t> {
  static uint64_t to_code(uint32_t v) { return v; }
  static uint32_t from_code(uint64_t c) { return static_cast<uint32_t>(c); }
};

// Types with a code compare by it (f64 order includes NaNs); others (u128) directly.
template <class T>
concept HasMonotonicCode = requires(T v) { MonotonicCode<T>::to_code(v); };

template <class T>
bool value_less(const T& a, const T& b) {
  if constexpr (HasMonotonicCode<T>) {
    return MonotonicCode<T>::to_code(a) < MonotonicCode<T>::to_code(b);
  } else {
    return a < b;
  }
}

template <class T>
class ColumnValues {
 public:
  virtual ~ColumnValues() = default;

  // REQUIRES: row < num_vals().
  virtual T get_val(RowId row) const = 0;
  virtual T min_value() const = 0;
  virtual T max_value() const = 0;
  virtual uint32_t num_vals() const = 0;

  // out[i] = get_val(rows[i]). REQUIRES: equal lengths (stops the program otherwise).
  virtual void get_vals(std::span<const RowId> rows, std::span<T> out) const {
    if (rows.size() != out.size()) common::panic("assertion `left == right` failed: get_vals lengths differ");
    size_t i = 0;
    for (; i + 4 <= rows.size(); i += 4) {
      out[i] = get_val(rows[i]);
      out[i + 1] = get_val(rows[i + 1]);
      out[i + 2] = get_val(rows[i + 2]);
      out[i + 3] = get_val(rows[i + 3]);
    }
    for (; i < rows.size(); ++i) out[i] = get_val(rows[i]);
  }
  void get_vals_opt(std::span<const RowId> rows, std::span<std::optional<T>> out) const {
    if (rows.size() != out.size()) common::panic("assertion `left == right` failed: get_vals_opt lengths differ");
    for (size_t i = 0; i < rows.size(); ++i) out[i] = get_val(rows[i]);
  }
  // out[i] = get_val(start + i). REQUIRES: start + out.size() <= num_vals().
  virtual void get_range(uint64_t start, std::span<T> out) const {
    for (size_t i = 0; i < out.size(); ++i) out[i] = get_val(static_cast<RowId>(start + i));
  }
  // Appends, ascending, the rows of [row_start, row_end) (clipped to num_vals) whose value
  // lies in [lo, hi]. Readers of bit-packed columns replace the contents instead.
  virtual void get_row_ids_for_value_range(T lo, T hi, RowId row_start, RowId row_end,
                                           std::vector<RowId>& out) const {
    const RowId end = std::min(row_end, num_vals());
    for (RowId row = row_start; row < end; ++row) {
      const T v = get_val(row);
      if (!value_less(v, lo) && !value_less(hi, v)) out.push_back(row);
    }
  }

  // Every value in row order.
  std::unique_ptr<Iterator<T>> iter() const {
    struct It final : Iterator<T> {
      const ColumnValues* c;
      RowId row = 0;
      std::optional<T> next() override { return row < c->num_vals() ? std::optional<T>(c->get_val(row++)) : std::nullopt; }
    };
    auto it = std::make_unique<It>();
    it->c = this;
    return it;
  }
};

template <class T>
using SharedColumnValues = std::shared_ptr<const ColumnValues<T>>;

// Iterable over a shared column's values (keeps the column alive).
template <class T>
class ColumnValuesIterable final : public Iterable<T> {
 public:
  explicit ColumnValuesIterable(SharedColumnValues<T> c) : c_(std::move(c)) {}
  std::unique_ptr<Iterator<T>> boxed_iter() const override { return c_->iter(); }

 private:
  SharedColumnValues<T> c_;
};

// A column over values held in memory.
template <class T>
class VecColumn final : public ColumnValues<T> {
 public:
  explicit VecColumn(std::vector<T> values) : values_(std::move(values)) {
    if (!values_.empty()) {
      min_ = max_ = values_[0];
      for (const T& v : values_) {
        if (value_less(v, min_)) min_ = v;
        if (value_less(max_, v)) max_ = v;
      }
    }
  }
  T get_val(RowId row) const override { return values_.at(row); }
  T min_value() const override { return min_; }
  T max_value() const override { return max_; }
  uint32_t num_vals() const override { return static_cast<uint32_t>(values_.size()); }
  const std::vector<T>& values() const { return values_; }

 private:
  std::vector<T> values_;
  T min_{};
  T max_{};
};

// A view of a column of one type as another: `forward` converts each value read,
// `inverse` the bounds of a range search before they reach the inner column.
template <class From, class To, class Forward, class Inverse>
class MappedColumn final : public ColumnValues<To> {
 public:
  MappedColumn(SharedColumnValues<From> inner, Forward f, Inverse inv)
      : inner_(std::move(inner)), forward_(f), inverse_(inv) {}
  To get_val(RowId row) const override { return forward_(inner_->get_val(row)); }
  To min_value() const override { return forward_(inner_->min_value()); }
  To max_value() const override { return forward_(inner_->max_value()); }
  uint32_t num_vals() const override { return inner_->num_vals(); }
  void get_row_ids_for_value_range(To lo, To hi, RowId s, RowId e, std::vector<RowId>& out) const override {
    inner_->get_row_ids_for_value_range(inverse_(lo), inverse_(hi), s, e, out);
  }

 private:
  SharedColumnValues<From> inner_;
  Forward forward_;
  Inverse inverse_;
};

template <class From, class To, class Forward, class Inverse>
SharedColumnValues<To> map_column(SharedColumnValues<From> inner, Forward f, Inverse inv) {
  return std::make_shared<const MappedColumn<From, To, Forward, Inverse>>(std::move(inner), f, inv);
}

// A column of a code-mappable type seen as its u64 codes.
template <class T>
SharedColumnValues<uint64_t> to_u64_codes(SharedColumnValues<T> inner) {
  if constexpr (std::is_same_v<T, uint64_t>) {
    return inner;
  } else {
    return map_column<T, uint64_t>(std::move(inner), [](T v) { return MonotonicCode<T>::to_code(v); },
                                   [](uint64_t c) { return MonotonicCode<T>::from_code(c); });
  }
}

}  // namespace teralith::columnar
