// A command call's answer, carried back through the script message reply.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "commands/call.hpp"

namespace fw::platform::gtk {

// The page's bridge reads {"ok": value} or {"err": message}. Answers may come from any
// thread; they are delivered on the main loop. A reply never answered is answered with an
// error when it is dropped, so the page's promise never hangs.
std::shared_ptr<commands::Reply> make_reply(WebKitScriptMessageReply* reply, JSCContext* js);

}  // namespace fw::platform::gtk
