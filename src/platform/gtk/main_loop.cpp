/*
 * Runs work directly when the caller owns the default main context, and otherwise hands a heap
 * copy of it to that context.
 */
#include "platform/gtk/main_loop.hpp"

#include <glib.h>

namespace fw::platform::gtk {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  // The copy outlives this call. GLib invokes it once and then frees it through the destroy
  // callback.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace fw::platform::gtk
