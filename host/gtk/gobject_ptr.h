// Owning pointers for the window host: the GLib and GObject owners, and URI parsing.
#pragma once

#include "host/core/glib_ptr.h"

namespace pavaro::host::gtk {

// Parses an absolute URI; null when it does not parse.
inline GUriPtr parse_uri(const char* text) {
  return GUriPtr(text ? g_uri_parse(text, G_URI_FLAGS_NONE, nullptr) : nullptr);
}

}  // namespace pavaro::host::gtk
