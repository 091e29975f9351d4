// The one page the program carries: served from the local origin, it sends the window on to
// the hosted page on the secondary web origin at once.
#pragma once

#include <string>
#include <string_view>

namespace pavaro::config {

struct LocalPage {
  std::string path;          // "/index.html", the key the host serves it under
  std::string content_type;  // "text/html"
  std::string content;
};

// The page for a given secondary host. dist/index.html holds it for the shipped host, and a
// test keeps the two the same byte for byte.
LocalPage make_local_page(std::string_view secondary_host);

}  // namespace pavaro::config
