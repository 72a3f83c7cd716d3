// FnRef: a non-owning reference to a callable, for the callbacks the search loops call
// once per document. Unlike std::function it never allocates, and the call is one
// indirect jump. The referenced callable must outlive the FnRef (callers pass lambdas
// straight into the loop that uses them).
//
// Thread safety: as safe as the referenced callable.

#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace teralith {

template <class Signature>
class FnRef;

template <class R, class... Args>
class FnRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, Args...>)
  FnRef(F&& f)  // NOLINT: implicit, so that lambdas convert at the call site
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace teralith
