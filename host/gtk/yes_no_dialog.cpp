/*
 * Puts a yes/no question in a modal GTK window and passes the outcome, true, false or nullopt, to
 * a callback. ask_yes_no moves the work to the main thread, where show builds the window and
 * attaches an Open record to it as object data, through which the later callbacks find their
 * state. Button clicks and close requests end in answer, which runs the callback and destroys the
 * window; the record's destroy function covers a window that goes away without either. The buttons
 * start insensitive, the first map signal starts the wait, and settle enables them.
 */
#include "host/gtk/yes_no_dialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "host/gtk/main_thread.h"
#include "host/gtk/window_placement.h"

namespace pavaro::host::gtk {
namespace {

// How long the buttons take no input after the question appears, so that a key or a click
// meant for the page cannot answer it.
constexpr guint settle_ms = 1000;

constexpr const char* dialog_css = R"css(
.pavaro-question { padding: 24px; }
.pavaro-question .heading { font-weight: bold; font-size: 1.2em; }
)css";

// Owned by the dialog through its object data, so it lives until the window object is finalized,
// not just until the window is off the screen.
struct Open {
  YesNoAnswer answer;
  // Zero means that no wait is running; GLib source ids are greater than zero.
  guint settle_timer = 0;
  bool settled = false;
  bool answered = false;
};

Open* open_of(GtkWidget* dialog) {
  return static_cast<Open*>(g_object_get_data(G_OBJECT(dialog), "pavaro-question"));
}

// Answers once; the window goes with the answer.
void answer(GtkWidget* dialog, std::optional<bool> choice) {
  auto* open = open_of(dialog);
  if (open->answered) return;
  // Set before the callback runs, so a close request made from inside the callback finds the
  // question answered and returns.
  open->answered = true;
  open->answer(choice);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// The settling wait is over: the buttons take input.
gboolean settle(gpointer dialog) {
  auto* open = open_of(GTK_WIDGET(dialog));
  // The source ends with this call, so its id is cleared; the destroy function would otherwise try
  // to remove a source that is gone.
  open->settle_timer = 0;
  open->settled = true;
  gtk_widget_set_sensitive(GTK_WIDGET(g_object_get_data(G_OBJECT(dialog), "pavaro-buttons")),
                           TRUE);
  return G_SOURCE_REMOVE;
}

// Prefers the active window, then the first in the application's list. Null, when there is no GTK
// application or it has no window, leaves the dialog without a parent.
GtkWindow* parent_window() {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return nullptr;
  if (GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(app))) return active;
  // The list belongs to GTK and must not be freed here.
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
  return windows ? GTK_WINDOW(windows->data) : nullptr;
}

// The provider applies to the whole display, so a second dialog must not add it again. The plain
// flag relies on the calls coming from the main thread.
void load_css_once() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  auto* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, dialog_css, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display keeps its own reference to the provider.
  g_object_unref(provider);
}

GtkWidget* label(const std::string& text, const char* css_class) {
  auto* widget = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 36);
  gtk_label_set_width_chars(GTK_LABEL(widget), 28);
  gtk_widget_add_css_class(widget, css_class);
  return widget;
}

GtkWidget* button(GtkWidget* dialog, const std::string& text, bool choice) {
  auto* widget = gtk_button_new_with_label(text.c_str());
  gtk_widget_set_hexpand(widget, TRUE);
  // The choice travels as a pointer: yes is stored as 1 and reads back non-null, no is stored as 0
  // and reads back as null, hence false.
  g_object_set_data(G_OBJECT(widget), "pavaro-choice", GINT_TO_POINTER(choice ? 1 : 0));
  g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer d) {
                     answer(GTK_WIDGET(d),
                            g_object_get_data(G_OBJECT(b), "pavaro-choice") != nullptr);
                   }),
                   dialog);
  return widget;
}

void show(const YesNoQuestion& question, YesNoAnswer reply) {
  load_css_once();
  auto* dialog = gtk_window_new();
  auto* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, "");
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_transient_for(window, parent_window());
  gtk_window_set_destroy_with_parent(window, TRUE);
  // No title bar: the question is the whole window.
  auto* no_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(no_titlebar, FALSE);
  gtk_window_set_titlebar(window, no_titlebar);

  auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(box, "pavaro-question");
  const char* icon = gtk_window_get_default_icon_name();
  auto* image = gtk_image_new_from_icon_name(icon ? icon : "dialog-question");
  gtk_image_set_pixel_size(GTK_IMAGE(image), 64);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), label(question.text, "heading"));
  if (!question.detail.empty()) gtk_box_append(GTK_BOX(box), label(question.detail, "body"));

  // Neither button is the default and neither has the focus: Return and Space answer nothing.
  auto* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_widget_set_margin_top(buttons, 12);
  gtk_box_append(GTK_BOX(buttons), button(dialog, question.no, false));
  auto* yes = button(dialog, question.yes, true);
  gtk_widget_add_css_class(yes, "suggested-action");
  gtk_box_append(GTK_BOX(buttons), yes);
  // Insensitivity set on the box covers both buttons at once, and settle lifts it in the same
  // place.
  gtk_widget_set_sensitive(buttons, FALSE);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);

  auto* open = new Open{std::move(reply)};
  // Runs when the dialog is finalized. The timer has to go first, because settle would otherwise
  // be called with a dialog that no longer exists.
  g_object_set_data_full(G_OBJECT(dialog), "pavaro-question", open, [](gpointer p) {
    auto* o = static_cast<Open*>(p);
    if (o->settle_timer) g_source_remove(o->settle_timer);
    // Destroyed with its parent, unanswered: that is no answer.
    if (!o->answered) o->answer(std::nullopt);
    delete o;
  });
  // A borrowed pointer without a destroy function: the box belongs to the dialog's widget tree.
  g_object_set_data(G_OBJECT(dialog), "pavaro-buttons", buttons);
  // The wait counts from when the question is on screen: a busy machine can take a good part of
  // a second between making the window and showing it.
  g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                     auto* shown = open_of(d);
                     // A window can be mapped again after being hidden; a wait that is running or
                     // over is not started anew.
                     if (shown->settle_timer || shown->settled) return;
                     shown->settle_timer = g_timeout_add(settle_ms, settle, d);
                   }),
                   nullptr);

  // Escape and closing the window answer "not granted" (no answer).
  auto* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(dialog, GTK_EVENT_CONTROLLER(keys));
  g_signal_connect(dialog, "close-request", G_CALLBACK(+[](GtkWindow* w, gpointer) -> gboolean {
                     answer(GTK_WIDGET(w), std::nullopt);
                     // TRUE stops GTK's default handling of the close, since answer has already
                     // dealt with the window.
                     return TRUE;
                   }),
                   nullptr);
  centre_when_mapped(window);
  gtk_window_present(window);
}

}  // namespace

void ask_yes_no(YesNoQuestion question, YesNoAnswer answer) {
  // The lambda is mutable because it moves the captured callback on into show, so it is good for
  // one run.
  run_on_main([question = std::move(question), answer = std::move(answer)]() mutable {
    show(question, std::move(answer));
  });
}

}  // namespace pavaro::host::gtk
