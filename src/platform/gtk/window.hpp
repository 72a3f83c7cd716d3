// The one window and its web view, for the parts of the toolkit layer that need them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fw::platform::gtk {

// Null before the window exists and after it is gone. Main thread only.
GtkWindow* main_window();
WebKitWebView* main_web_view();

}  // namespace fw::platform::gtk
