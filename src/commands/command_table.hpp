// The program's commands, declared by area: each area's source file holds its bodies and,
// next to them, the one table that names them. The dispatcher joins the tables, so a new
// command is one body and one entry in its area's table.
//
// A body decodes its arguments in the order of its signature (`FW_TRY(args.text("path"))`),
// so the first bad one is the one reported, then runs and gives the JSON result.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include <strict_json/json.hpp>
#include <teralith_common/try.hpp>

#include "base/error.hpp"
#include "commands/args.hpp"
#include "commands/call.hpp"

namespace fw::commands {

using Json = strict_json::Value;

// Sync: the body runs inside the dispatcher's call, on the caller's thread. Task: the whole
// call moves onto the task runtime and is answered from there.
enum class Mode { Sync, Task };

using Body = Result<Json> (*)(const Args& args, const std::shared_ptr<AppHandle>& app);

struct Command {
  std::string_view name;
  Mode mode;
  Body body;
};

using CommandTable = std::span<const Command>;

// The areas' tables.
CommandTable page_commands();        // pages.cpp: pages, files, folders and sections
CommandTable listing_commands();     // listings.cpp: tree, metadata, file list, statistics, search
CommandTable attachment_commands();  // attachments.cpp: attachments, Base64 files, snapshots
CommandTable watcher_commands();     // watcher.cpp: the folder watcher
CommandTable import_commands();      // enex_import.cpp: the Evernote import
CommandTable settings_commands();    // settings.cpp
CommandTable cloud_commands();       // cloud_config.cpp
CommandTable platform_commands();    // platform_info.cpp
CommandTable llm_commands();         // llm.cpp: the assistant

}  // namespace fw::commands
