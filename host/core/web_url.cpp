#include "host/core/web_url.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/glib_handle.h"

namespace pavaro::host {
namespace {

struct SchemePort {
  std::string_view scheme;
  int port;
};

constexpr std::array<SchemePort, 5> default_ports{
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

std::string text_or_empty(const char* text) {
  return text ? text : "";
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Browsers read an address by rules GLib does not know; align the two where they differ:
// web schemes take a backslash for "/" before the query, and a "%" that starts no escape is
// a literal percent sign (GLib would refuse the whole address).
std::string as_browsers_read_it(std::string text) {
  const std::size_t colon = text.find(':');
  const std::size_t end = std::min(text.find_first_of("?#"), text.size());
  if (colon != std::string::npos && colon < end &&
      is_special_scheme(lower_ascii(text.substr(0, colon)))) {
    std::replace(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
  }
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]))) {
      result += "25";
    }
  }
  return result;
}

}  // namespace

int default_port(std::string_view scheme) {
  for (const auto& entry : default_ports) {
    if (entry.scheme == scheme) return entry.port;
  }
  return -1;
}

bool is_special_scheme(std::string_view scheme) {
  return default_port(scheme) >= 0 || scheme == "file";
}

std::string WebUrl::origin() const {
  std::string text = protocol + "://" + hostname;
  if (!port.empty()) text += ":" + port;
  return text;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
  const std::string owned(text);
  if (owned.size() != std::char_traits<char>::length(owned.c_str())) return std::nullopt;
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD);
  const base::GHandle<GUri, g_uri_unref> uri(
      g_uri_parse(as_browsers_read_it(owned).c_str(), flags, nullptr));
  if (!uri) return std::nullopt;

  WebUrl url;
  url.href = owned;
  url.protocol = lower_ascii(text_or_empty(g_uri_get_scheme(uri.get())));
  url.username = text_or_empty(g_uri_get_user(uri.get()));
  url.password = text_or_empty(g_uri_get_password(uri.get()));
  url.hostname = lower_ascii(text_or_empty(g_uri_get_host(uri.get())));
  // GLib hands out IPv6 literals without their brackets; browsers keep them.
  if (url.hostname.find(':') != std::string::npos) url.hostname = "[" + url.hostname + "]";
  const bool special = is_special_scheme(url.protocol);
  // A web address without a host ("https:foo", "https:///foo") has no origin to compare.
  if (special && url.protocol != "file" && url.hostname.empty()) return std::nullopt;

  const int port = g_uri_get_port(uri.get());
  if (port >= 0 && port != default_port(url.protocol)) url.port = std::to_string(port);
  url.pathname = text_or_empty(g_uri_get_path(uri.get()));
  if (special && url.pathname.empty()) url.pathname = "/";
  url.search = text_or_empty(g_uri_get_query(uri.get()));
  url.hash = text_or_empty(g_uri_get_fragment(uri.get()));
  return url;
}

}  // namespace pavaro::host
