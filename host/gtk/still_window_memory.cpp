#include "host/gtk/still_window_memory.h"

#include <malloc.h>

namespace pavaro::host::gtk {
namespace {

// Animations draw every frame (16 ms at 60 Hz), and typing or scrolling a few times a second; a
// window that has not drawn for a whole second is still. Mapping the buffers of a full frame
// again costs a few milliseconds on most machines, so it is paid only after real pauses.
constexpr gint64 still_after_us = 1'000'000;
constexpr const char* watch_key = "pavaro-still-window-memory";

struct StillWatch {
  WebKitWebView* view = nullptr;  // a reference of its own
  gint64 last_paint_us = 0;
  guint timer = 0;
};

gboolean check_still(gpointer data) {
  auto* watch = static_cast<StillWatch*>(data);
  const gint64 quiet_for = g_get_monotonic_time() - watch->last_paint_us;
  if (quiet_for < still_after_us) {
    // Drawn again meanwhile: look again when it may have been still long enough.
    watch->timer = g_timeout_add(static_cast<guint>((still_after_us - quiet_for) / 1000 + 1),
                                 check_still, watch);
    return G_SOURCE_REMOVE;
  }
  watch->timer = 0;
  // The frames of a loading page are still to come; the paints they bring look again later.
  if (!webkit_web_view_is_loading(watch->view)) malloc_trim(0);
  return G_SOURCE_REMOVE;
}

// Every paint only notes the time; one timer at a time runs, so animations cost nothing more.
void on_after_paint(GdkFrameClock*, gpointer window) {
  auto* watch = static_cast<StillWatch*>(g_object_get_data(G_OBJECT(window), watch_key));
  if (watch == nullptr) return;  // the window is being taken down
  watch->last_paint_us = g_get_monotonic_time();
  if (watch->timer == 0) {
    watch->timer = g_timeout_add(static_cast<guint>(still_after_us / 1000), check_still, watch);
  }
}

void on_realize(GtkWidget* window, gpointer) {
  // The clock belongs to the window's surface; the handler goes when either does.
  g_signal_connect_object(gtk_widget_get_frame_clock(window), "after-paint",
                          G_CALLBACK(on_after_paint), window, G_CONNECT_DEFAULT);
}

}  // namespace

void return_free_memory_when_still(GtkWidget* window, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(window), watch_key,
                         new StillWatch{.view = WEBKIT_WEB_VIEW(g_object_ref(view))},
                         [](gpointer data) {
                           auto* watch = static_cast<StillWatch*>(data);
                           if (watch->timer != 0) g_source_remove(watch->timer);
                           g_object_unref(watch->view);
                           delete watch;
                         });
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
  if (gtk_widget_get_realized(window)) on_realize(window, nullptr);
}

}  // namespace pavaro::host::gtk
