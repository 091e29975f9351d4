// The main window's web view: the default web context and network session it shares with
// nothing else, set up once, and the view itself, which starts loading its first page at once
// so that the web and network processes start while the rest of the window is built.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <string>

#include "base/glib_handle.h"
#include "host/gtk/rendering_choice.h"

namespace pavaro::host::gtk {

struct MainViewSetup {
  RenderingChoice rendering;
  // The built-in pages of the local origin, by path.
  const std::map<std::string, std::string, std::less<>>* local_pages = nullptr;
  // Called once with the network session before the first page loads; may be empty.
  std::function<void(WebKitNetworkSession*)> prepare_network;
  // Tells the user what became of a download.
  std::function<void(const std::string&)> tell_user;
  WebKitUserContentManager* content_manager = nullptr;
  // Called with the new view before its first page loads.
  std::function<void(WebKitWebView*)> before_load;
  std::string app_name;  // named on the page shown when a load fails
  std::string url;       // the first page
};

// Makes the view and starts loading. A page whose web process dies is loaded again, a few
// times a minute at most. Call once, on the main thread.
base::GRef<WebKitWebView> start_main_view(const MainViewSetup& setup);

}  // namespace pavaro::host::gtk
