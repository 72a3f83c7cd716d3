#include "teralith_common/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct LowError {
  std::string text;
};
// The higher layer's error is built from the lower one's, as the engine's error is built
// from each layer's.
struct HighError {
  HighError(LowError e) : text("low: " + e.text) {}
  std::string text;
};

std::expected<std::unique_ptr<int>, LowError> make(bool ok) {
  if (!ok) return std::unexpected(LowError{"no value"});
  return std::make_unique<int>(7);
}

std::expected<void, LowError> check(bool ok) {
  if (!ok) return std::unexpected(LowError{"check failed"});
  return {};
}

std::expected<int, HighError> use(bool make_ok, bool check_ok) {
  FW_TRY(check(check_ok));
  std::unique_ptr<int> p = FW_TRY(make(make_ok));  // move-only values pass through
  return *p + 1;
}

TEST(Try, YieldsTheValueOrReturnsTheConvertedError) {
  EXPECT_EQ(use(true, true).value(), 8);
  EXPECT_EQ(use(false, true).error().text, "low: no value");
  EXPECT_EQ(use(true, false).error().text, "low: check failed");
}

}  // namespace
