// Iterable: a value sequence that can be walked again and again, each walk giving the
// same values (the codec writers walk their input twice: statistics, then writing).
//
// Thread safety: an Iterable may hand out several iterators at once; each belongs to
// one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace teralith::columnar {

template <class T>
class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual std::optional<T> next() = 0;
};

template <class T>
class Iterable {
 public:
  virtual ~Iterable() = default;
  virtual std::unique_ptr<Iterator<T>> boxed_iter() const = 0;
};

// An array as an Iterable. REQUIRES: the array outlives the Iterable and its iterators.
template <class T>
class SpanIterable final : public Iterable<T> {
 public:
  explicit SpanIterable(std::span<const T> values) : values_(values) {}
  std::unique_ptr<Iterator<T>> boxed_iter() const override {
    struct It final : Iterator<T> {
      std::span<const T> v;
      size_t i = 0;
      std::optional<T> next() override { return i < v.size() ? std::optional<T>(v[i++]) : std::nullopt; }
    };
    auto it = std::make_unique<It>();
    it->v = values_;
    return it;
  }

 private:
  std::span<const T> values_;
};

// An Iterable over a generator: `make()` gives a callable that yields optional values.
template <class T, class Make>
class FnIterable final : public Iterable<T> {
 public:
  explicit FnIterable(Make make) : make_(std::move(make)) {}
  std::unique_ptr<Iterator<T>> boxed_iter() const override {
    using Gen = decltype(make_());
    struct It final : Iterator<T> {
      explicit It(Gen g) : gen(std::move(g)) {}
      Gen gen;
      std::optional<T> next() override { return gen(); }
    };
    return std::make_unique<It>(make_());
  }

 private:
  Make make_;
};

template <class T, class Make>
FnIterable<T, Make> make_iterable(Make make) {
  return FnIterable<T, Make>(std::move(make));
}

}  // namespace teralith::columnar
