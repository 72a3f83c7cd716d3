// Running work on the main thread, where every toolkit object lives.
#pragma once

#include <functional>

namespace fw::platform::gtk {

// Runs `fn` on the main loop: at once when called there, else queued. Safe from any thread.
void run_on_main(std::function<void()> fn);

bool on_main_thread();

}  // namespace fw::platform::gtk
