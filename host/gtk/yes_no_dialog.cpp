#include "host/gtk/yes_no_dialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "host/gtk/main_thread.h"

namespace pavaro::host::gtk {
namespace {

GtkWindow* parent_window() {
  GApplication* app = g_application_get_default();
  return app && GTK_IS_APPLICATION(app) ? gtk_application_get_active_window(GTK_APPLICATION(app))
                                        : nullptr;
}

void show(const YesNoQuestion& question, YesNoAnswer answer) {
  // GtkMessageDialog is the yes/no dialog this GTK offers (GtkAlertDialog came later).
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.no.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.yes.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(dialog), "");
  auto* held = new YesNoAnswer(std::move(answer));
  g_object_set_data_full(G_OBJECT(dialog), "pavaro-answer", held,
                         [](gpointer p) { delete static_cast<YesNoAnswer*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
                     auto* reply =
                         static_cast<YesNoAnswer*>(g_object_get_data(G_OBJECT(d), "pavaro-answer"));
                     std::optional<bool> choice;
                     if (response == GTK_RESPONSE_ACCEPT) choice = true;
                     if (response == GTK_RESPONSE_REJECT) choice = false;
                     (*reply)(choice);
                     gtk_window_destroy(GTK_WINDOW(d));
                   }),
                   nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void ask_yes_no(YesNoQuestion question, YesNoAnswer answer) {
  run_on_main([question = std::move(question), answer = std::move(answer)]() mutable {
    show(question, std::move(answer));
  });
}

}  // namespace pavaro::host::gtk
