// URL patterns after the URL Pattern standard, in the forms the access rule needs: each
// component is literal text with "*" wildcards (a "*" matches any run of characters, "/"
// included). Named groups, regular-expression groups, braces, modifiers, escapes and base
// URLs are not supported; a pattern that uses them does not parse.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/web_url.h"

namespace pavaro::host {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };

inline constexpr std::array<UrlComponent, 8> url_components{
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};

std::string_view component_name(UrlComponent component);  // "protocol", "hostname", ...

// The components a pattern is built from; a component left out matches anything.
struct UrlPatternInit {
  std::array<std::optional<std::string>, url_components.size()> parts;
  std::optional<std::string>& operator[](UrlComponent c) { return parts[static_cast<int>(c)]; }
};

class UrlPattern {
 public:
  // From text such as "https://pavaro.app/*". Components the text never reaches become
  // wildcards; those it passes over on the way to a later one become empty (a path "/" for
  // web schemes), and a host without a port means the default port.
  static std::optional<UrlPattern> parse(std::string_view text);
  // From separate components; missing ones become wildcards.
  static std::optional<UrlPattern> from_init(const UrlPatternInit& init);

  bool matches(const WebUrl& url) const;
  bool matches(std::string_view url) const;  // false for text that is not an absolute URL

  const std::string& component(UrlComponent c) const { return parts_[static_cast<int>(c)]; }
  const std::string& text() const { return text_; }

 private:
  std::array<std::string, url_components.size()> parts_;
  std::string text_;
};

// Whether `text` matches `pattern` as a whole, where each "*" matches any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace pavaro::host
