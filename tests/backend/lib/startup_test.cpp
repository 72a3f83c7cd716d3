// Start-up: the context is built on a thread of its own, and a failure ends the process
// with exit code 101 after one line.
#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "lib/run.hpp"

namespace fw {
namespace {


TEST(StartupDeathTest, AFailingContextEndsTheProcessWith101AndOneLine) {
  EXPECT_EXIT(build_context_on_own_thread([]() -> Result<context::AppContext> { return fail("broken window pattern"); }),
              ::testing::ExitedWithCode(101),
              "^the generated application context failed during its creation: broken window pattern\n$");
}

TEST(Startup, ContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  auto ctx = build_context_on_own_thread([&]() -> Result<context::AppContext> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return context::generate_context();
  });
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(ctx.window.label, "main");
}

}  // namespace
}  // namespace fw
