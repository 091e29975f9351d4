// Owning pointers for GLib values that are released with a plain free function.
#pragma once

#include <glib.h>

#include <memory>

namespace pavaro::host {

struct GUriRelease {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, GUriRelease>;

}  // namespace pavaro::host
