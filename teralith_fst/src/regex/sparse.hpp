#pragma once

// A set of instruction indices below a fixed capacity with constant-time clear, insert
// and membership; iteration follows insertion order.

#include <cstdint>
#include <vector>

namespace teralith::fst::regex {

class SparseSet {
 public:
  explicit SparseSet(size_t capacity) : dense_(capacity), sparse_(capacity) {}

  size_t len() const { return size_; }
  bool is_empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // REQUIRES: value < capacity and not contains(value).
  void insert(uint32_t value) {
    dense_[size_] = value;
    sparse_[value] = static_cast<uint32_t>(size_);
    ++size_;
  }
  bool contains(uint32_t value) const {
    const uint32_t i = sparse_[value];
    return i < size_ && dense_[i] == value;
  }
  uint32_t at(size_t i) const { return dense_[i]; }

 private:
  std::vector<uint32_t> dense_;
  std::vector<uint32_t> sparse_;
  size_t size_ = 0;
};

}  // namespace teralith::fst::regex
