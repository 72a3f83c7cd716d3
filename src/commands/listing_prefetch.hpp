// The page's first listing of the wiki, taken while the window and its web process start.
//
// The page lists the wiki folder of the settings as soon as its script runs, about a second
// after the process starts; the listing itself takes a few hundred milliseconds on a large
// wiki. Taken beforehand on a thread of its own, the first "list_pages" of that folder is
// answered with it. It is used once and only while fresh: the page lists again once its
// watcher stands, which catches whatever changed in between.
//
// Thread safety: both functions may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "commands/command_table.hpp"

namespace fw::commands {

using Lister = std::function<Result<Json>(const std::string& dir)>;

// Lists `dir` with `list` on a new thread; a later call replaces an earlier listing.
void prefetch_listing(const std::string& dir, Lister list);

// The listing taken for `dir`, waiting for it when it is still running; none when there is
// none for `dir`, when it has been taken already or when it is older than `max_age`.
std::optional<Result<Json>> take_prefetched_listing(const std::string& dir,
                                                    std::chrono::milliseconds max_age);

// Starts the listing of the settings' wiki folder, if one is set (listings.cpp).
void prefetch_wiki_listing();

}  // namespace fw::commands
