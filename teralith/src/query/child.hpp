#pragma once

// child(): the scorer or doc set that a combining scorer holds, whether held in place
// (term scorers and postings, stepped without indirect calls) or boxed.
//
// Thread safety: pure functions.

#include <memory>

namespace teralith {

template <class T>
T& child(T& value) {
  return value;
}

template <class T>
T& child(std::unique_ptr<T>& boxed) {
  return *boxed;
}

template <class T>
const T& child(const T& value) {
  return value;
}

template <class T>
const T& child(const std::unique_ptr<T>& boxed) {
  return *boxed;
}

}  // namespace teralith
