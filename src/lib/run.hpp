// The application entry: plugins, the command dispatcher, the application context and the
// event loop, in that order.
#pragma once

#include <functional>

#include "base/error.hpp"
#include "context/app_context.hpp"

namespace fw {

// Runs the program. Returns only when the event loop ends; every start-up failure ends the
// process with exit code 101 after one line on standard error.
void run();

// run() with the context built by `build_context`, so tests can make it fail.
void run_with(const std::function<Result<context::AppContext>()>& build_context);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. Ends the
// process with exit code 101 when that thread cannot start or the context fails.
context::AppContext build_context_on_own_thread(const std::function<Result<context::AppContext>()>& build_context);

}  // namespace fw
