/*
 * Moves the work to the heap, so that it outlives the caller's frame, and lets GLib run it and
 * then free it through the destroy callback.
 */
#include "host/gtk/main_thread.h"

#include <glib.h>

#include <memory>

namespace pavaro::host::gtk {

void run_on_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Makes queued work run once instead of on every loop turn.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pavaro::host::gtk
