// The "sql" plugin: SQLite databases for the page's own records (the sync state), run on one
// worker thread of their own.
//
// Only database files inside the wiki folder's ".ferrowood" folder can be opened, extension
// loading is off, and values always travel as bound parameters.
#pragma once

#include <memory>

#include "platform/plugin.hpp"

namespace fw::plugins {

std::unique_ptr<platform::Plugin> make_sql_plugin();

}  // namespace fw::plugins
