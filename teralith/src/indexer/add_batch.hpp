#pragma once

// AddBatch: the stamped documents sent as one message of the operation channel; up to
// four are held without a separate allocation.
//
// Thread safety: a plain value, moved between threads.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "indexer/add_operation.hpp"

namespace teralith {

class AddBatch {
 public:
  static constexpr size_t kInline = 4;

  AddBatch() = default;
  explicit AddBatch(AddOperation operation) { push(std::move(operation)); }

  void push(AddOperation operation) {
    if (size_ < kInline) {
      inline_[size_].emplace(std::move(operation));
    } else {
      more_.push_back(std::move(operation));
    }
    ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  AddOperation& operator[](size_t i) { return i < kInline ? *inline_[i] : more_[i - kInline]; }

 private:
  std::array<std::optional<AddOperation>, kInline> inline_;
  std::vector<AddOperation> more_;
  size_t size_ = 0;
};

}  // namespace teralith
