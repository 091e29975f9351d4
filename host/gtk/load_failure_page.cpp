#include "host/gtk/load_failure_page.h"

#include <array>
#include <utility>

#include "base/glib_handle.h"
#include "base/translation.h"
#include "host/page/page_scripts.h"

namespace pavaro::host::gtk {
namespace {

std::string html_text(std::string_view text) {
  const base::GChars escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return escaped.get();
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer app_name) {
  if (error == nullptr || !shows_load_failure(*error)) return FALSE;
  const std::string page =
      load_failure_page(*static_cast<const std::string*>(app_name), error->message, failing_uri);
  // Shown at the address that failed, so that the window's history and address stay the same.
  webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, nullptr);
  return TRUE;
}

}  // namespace

std::string load_failure_page(std::string_view app_name, std::string_view reason,
                              std::string_view address) {
  // TRANSLATORS: %s is the application's name.
  const base::GChars heading(g_strdup_printf(_("Can’t reach %s"), std::string(app_name).c_str()));
  const std::array<std::pair<std::string_view, std::string>, 6> fills{{
      {"@NAME@", html_text(app_name)},
      {"@HEADING@", html_text(heading.get())},
      {"@ADVICE@", html_text(_("Check your connection to the internet, then try again."))},
      {"@TRY_AGAIN@", html_text(_("Try Again"))},
      {"@REASON@", html_text(reason)},
      {"@ADDRESS@", html_text(address)},
  }};
  const std::string_view page = page::load_failure_template();
  // One pass over the template, so that filled-in text is never read as a placeholder.
  std::string filled;
  filled.reserve(page.size() + reason.size() + address.size());
  std::size_t at = 0;
  while (at < page.size()) {
    bool replaced = false;
    for (const auto& [placeholder, text] : fills) {
      if (page.substr(at).starts_with(placeholder)) {
        filled += text;
        at += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) filled += page[at++];
  }
  return filled;
}

bool shows_load_failure(const GError& error) {
  if (error.domain == WEBKIT_POLICY_ERROR) return false;
  if (error.domain == WEBKIT_NETWORK_ERROR) return error.code != WEBKIT_NETWORK_ERROR_CANCELLED;
  return !g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

void show_load_failures(WebKitWebView* view, std::string app_name) {
  // The view keeps its own copy of the name, for as long as the handler is connected.
  g_signal_connect_data(
      view, "load-failed", G_CALLBACK(on_load_failed), new std::string(std::move(app_name)),
      [](gpointer name, GClosure*) { delete static_cast<std::string*>(name); }, GConnectFlags{});
}

}  // namespace pavaro::host::gtk
