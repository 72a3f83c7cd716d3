// The dispatcher of the program's own commands, which the areas declare in their tables
// (commands/command_table.hpp).
//
// Synchronous commands run to completion inside `invoke_handler`, on the caller's thread;
// task commands ("llm_query", "llm_lint", "llm_test_provider") are moved onto the task
// runtime and answered from there. The dispatcher keeps no state between calls.
#pragma once

#include <span>
#include <string_view>

#include "commands/call.hpp"

namespace fw::commands {

// Answers the call and returns true when the name is one of ours; returns false, leaving
// the call unanswered, for any other name ("Command {} not found" is the caller's to say).
bool invoke_handler(Call& call);

// The names of the commands, for tests and for the permission check.
std::span<const std::string_view> command_names();

}  // namespace fw::commands
