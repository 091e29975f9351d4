/*
 * Answers requests for the local scheme out of a map from path to HTML held in memory. WebKit
 * calls serve for each request; it checks the host, looks up the path and ends the request through
 * finish, with the page or a 404. The map is handed over by address at registration, so serve
 * reads the caller's own map.
 */
#include "host/gtk/local_scheme.h"

#include <string_view>

#include "base/glib_handle.h"
#include "host/core/page_origin.h"

namespace pavaro::host::gtk {
namespace {

using Pages = std::map<std::string, std::string, std::less<>>;

// The body is copied into the GBytes, so it need not outlive this call while WebKit reads the
// stream.
void finish(WebKitURISchemeRequest* request, guint status, const char* reason, const char* type,
            std::string_view body) {
  auto bytes = base::GHandle<GBytes, g_bytes_unref>(g_bytes_new(body.data(), body.size()));
  auto stream = base::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      base::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const Pages*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* address = webkit_uri_scheme_request_get_uri(request);
  const base::GHandle<GUri, g_uri_unref> uri(
      address != nullptr ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr);
  // An address that is missing or does not parse leaves `uri` null and ends in the 404 below.
  const bool ours = uri && g_strcmp0(g_uri_get_host(uri.get()), local_host.data()) == 0;
  if (ours && path != nullptr) {
    // The match is exact: a query is not part of the path, but a trailing slash makes a different
    // key.
    if (const auto page = pages.find(std::string_view(path)); page != pages.end()) {
      finish(request, 200, "OK", "text/html; charset=utf-8", page->second);
      return;
    }
  }
  finish(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found");
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const Pages& pages) {
  // The const is cast away only to fit gpointer; serve reads the map as const. No destroy function
  // is given, as the caller keeps ownership.
  webkit_web_context_register_uri_scheme(context, local_scheme.data(), serve,
                                         const_cast<Pages*>(&pages), nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme.data());
  // Local: remote pages can neither load nor link to it; only the window itself opens it.
  webkit_security_manager_register_uri_scheme_as_local(security, local_scheme.data());
}

}  // namespace pavaro::host::gtk
