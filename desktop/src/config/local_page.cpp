/*
 * Builds the redirect page by joining two fixed pieces of HTML around the secondary host.
 */
#include "desktop/src/config/local_page.h"

namespace pavaro::config {

LocalPage make_local_page(std::string_view secondary_host) {
  std::string content =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Pavaro</title>\n"
      "<meta http-equiv=\"refresh\" content=\"0; url=https://";
  // Goes in as given, without escaping, so it must be a bare host: the scheme stands before it and
  // the path follows.
  content += secondary_host;
  content +=
      "/beta/?desktop=1\">\n"
      "</head>\n"
      "<body>\n"
      "<p style=\"font-family:system-ui;background:#000;color:#ddd;padding:20px\">"
      "Opening Pavaro\u2026</p>\n"
      "</body>\n"
      "</html>\n";
  return LocalPage{"/index.html", "text/html", std::move(content)};
}

}  // namespace pavaro::config
