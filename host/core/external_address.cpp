#include "host/core/external_address.h"

#include <string>

#include "base/glib_handle.h"

namespace pavaro::host {

ExternalUse external_use(std::string_view address) {
  if (address.empty() || address.size() > max_external_address) return ExternalUse::none;
  const std::string text(address);
  // Control characters and spaces would reach the handler's command line as they are.
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return ExternalUse::none;
  }
  const base::GHandle<GUri, g_uri_unref> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return ExternalUse::none;
  const std::string scheme = g_uri_get_scheme(uri.get());  // lower-cased by the parser
  if (scheme == "http" || scheme == "https") {
    const char* host = g_uri_get_host(uri.get());
    return host && *host ? ExternalUse::browser : ExternalUse::none;
  }
  if (scheme == "mailto" || scheme == "tel" || scheme == "webcal" || scheme == "webcals") {
    return ExternalUse::handler;
  }
  return ExternalUse::none;
}

}  // namespace pavaro::host
