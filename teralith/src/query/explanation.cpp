/*
 * Appends to an explanation's lists of details and context lines, each created only when its first
 * entry arrives.
 */
#include "teralith/query/explanation.hpp"

namespace teralith {

void Explanation::add_detail(Explanation child) {
  if (!details_) details_.emplace();
  details_->push_back(std::move(child));
}

void Explanation::add_context(std::string line) {
  if (!context_) context_.emplace();
  context_->push_back(std::move(line));
}

}  // namespace teralith
