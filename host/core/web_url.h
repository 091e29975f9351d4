// An absolute URL split into the components that page origins and URL patterns compare, in
// the normal form web browsers give them: lower-case scheme and host, no port when it is the
// scheme's default, "/" for an empty path of a web scheme, and percent-encoding kept as sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pavaro::host {

struct WebUrl {
  std::string href;  // the text as given
  std::string protocol;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;  // decimal digits, or empty for the scheme's default
  std::string pathname;
  std::string search;  // without the leading "?"
  std::string hash;    // without the leading "#"

  std::string origin() const;  // "scheme://host[:port]"
  bool operator==(const WebUrl&) const = default;
};

// Parses an absolute URL with GLib's URI parser; nothing for relative or malformed text.
std::optional<WebUrl> parse_web_url(std::string_view text);

// The default port of a scheme with a network default (http 80, https 443, ...), or -1.
int default_port(std::string_view scheme);

// The schemes browsers give hierarchical, host-based treatment: http(s), ws(s), ftp and file.
bool is_special_scheme(std::string_view scheme);

}  // namespace pavaro::host
