// Drawing on the CPU, each frame of the window passes through a few window-sized image buffers
// that malloc hands out and takes back. Once the first of them has been freed, glibc serves the
// next ones from its heap instead of fresh mappings: frames stay cheap, but the heap keeps their
// pages (10 MiB and more for the default window) long after the window stopped drawing.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace pavaro::host::gtk {

// After `window` has drawn nothing for a moment, gives the free pages of the process's heap back
// to the system, once for each spell of stillness. The next frame maps what it needs again. Not
// while `view` loads a page: its frames are about to come, and start-up would only pay for
// mapping them again.
void return_free_memory_when_still(GtkWidget* window, WebKitWebView* view);

}  // namespace pavaro::host::gtk
