// The runtime of the task commands: worker threads that come into being with the first
// task. A task that finds every worker busy gets a new one, so a long answer stream never
// holds up another task; idle workers wait for the next task.
//
// Thread safety: spawn_task may be called from any thread.
#pragma once

#include <functional>

namespace fw::commands {

void spawn_task(std::function<void()> task);

}  // namespace fw::commands
