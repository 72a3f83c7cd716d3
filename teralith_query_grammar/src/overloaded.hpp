// Overloaded: one visitor out of several lambdas, for std::visit over the tree's variants.

#pragma once

namespace teralith::query_grammar {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 16 does not deduce an aggregate's template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace teralith::query_grammar
