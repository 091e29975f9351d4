// A short message at the bottom of the window ("Downloaded “report.pdf” to ~/Downloads") that
// goes away by itself after a few seconds, or when its close button is clicked.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace pavaro::host::gtk {

// The message's place, to be laid over the page; hidden until `show_notice`.
GtkWidget* notice_area();

// Shows `text` in `area`, replacing any message shown.
void show_notice(GtkWidget* area, const std::string& text);

}  // namespace pavaro::host::gtk
