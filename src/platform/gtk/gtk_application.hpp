// The toolkit's entry: the window with its web view and the event loop of an application.
//
// Thread safety: main thread only.
#pragma once

#include "base/error.hpp"
#include "platform/application.hpp"

namespace fw::platform::gtk {

// Opens the window and runs the event loop until the application quits. Fails when it cannot
// start (no display, for one).
Result<void> run_application(const Application& app);

}  // namespace fw::platform::gtk
