// Explanation: the tree that tells how a score came about, for users who ask why a
// document ranks where it does. Children and context lines stay absent until the first
// one is added. Copies are deep.
//
// Thread safety: plain values.

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace teralith {

class Explanation {
 public:
  Explanation(std::string description, float value)
      : description_(std::move(description)), value_(value) {}

  void add_detail(Explanation child);
  void add_context(std::string line);

  const std::string& description() const { return description_; }
  float value() const { return value_; }
  const std::optional<std::vector<Explanation>>& details() const { return details_; }
  const std::optional<std::vector<std::string>>& context() const { return context_; }

  friend bool operator==(const Explanation&, const Explanation&) = default;

 private:
  std::string description_;
  std::optional<std::vector<Explanation>> details_;
  std::optional<std::vector<std::string>> context_;
  float value_;
};

}  // namespace teralith
