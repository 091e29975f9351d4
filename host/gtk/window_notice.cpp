/*
 * Builds a revealer holding a label and a close button, and slides it in and out. Its state hangs
 * on the revealer as object data, so callers keep only the widget. Showing a notice starts a
 * timer; the timer and the close button both end in `hide`.
 */
#include "host/gtk/window_notice.h"

namespace pavaro::host::gtk {
namespace {

constexpr guint shown_seconds = 8;

// `label` is borrowed from the widget tree. `timer` is 0 whenever no timeout is pending.
struct Parts {
  GtkWidget* label = nullptr;
  guint timer = 0;
};

// Gives null for a widget not made by `notice_area`, which the callers here do not check for.
Parts* parts_of(GtkWidget* area) {
  return static_cast<Parts*>(g_object_get_data(G_OBJECT(area), "pavaro-notice"));
}

void hide(GtkWidget* area) {
  auto* parts = parts_of(area);
  if (parts->timer) g_source_remove(parts->timer);
  parts->timer = 0;
  gtk_revealer_set_reveal_child(GTK_REVEALER(area), FALSE);
}

}  // namespace

GtkWidget* notice_area() {
  auto* area = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(area), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_END);
  gtk_widget_set_margin_start(area, 12);
  gtk_widget_set_margin_end(area, 12);
  gtk_widget_set_margin_bottom(area, 12);

  auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(box, "pavaro-notice");
  auto* label = gtk_label_new(nullptr);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  auto* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(close, "flat");
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), close);
  gtk_revealer_set_child(GTK_REVEALER(area), box);

  // Freed with the area. Removing the timer keeps it from firing on a widget that is gone.
  g_object_set_data_full(G_OBJECT(area), "pavaro-notice", new Parts{label}, [](gpointer p) {
    auto* parts = static_cast<Parts*>(p);
    if (parts->timer) g_source_remove(parts->timer);
    delete parts;
  });
  // Swapped, so `hide` gets the area as its first argument rather than the button.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(hide), area);
  return area;
}

void show_notice(GtkWidget* area, const std::string& text) {
  auto* parts = parts_of(area);
  gtk_label_set_text(GTK_LABEL(parts->label), text.c_str());
  // A new message gets its full time: one shown 5 seconds after another stays until about second
  // 13, not 8.
  if (parts->timer) g_source_remove(parts->timer);
  parts->timer = g_timeout_add_seconds(
      shown_seconds,
      [](gpointer a) -> gboolean {
        // Cleared first, as `hide` would otherwise remove the very source that is running; the
        // return value ends it.
        parts_of(GTK_WIDGET(a))->timer = 0;
        hide(GTK_WIDGET(a));
        return G_SOURCE_REMOVE;
      },
      area);
  gtk_revealer_set_reveal_child(GTK_REVEALER(area), TRUE);
}

}  // namespace pavaro::host::gtk
