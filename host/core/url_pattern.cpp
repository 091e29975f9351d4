/*
 * Parsing cuts a pattern's text into components, from_init checks each one and brings it to a
 * normal form, and matching compares the eight components one by one with those of a parsed URL.
 * Both sides must use the same normal form, or equal addresses would not match: protocol and host
 * in lower case, a default port as empty text, and no delimiters such as the "?" before the
 * search. A change in how parse_web_url writes a component therefore needs the same change here.
 */
#include "host/core/url_pattern.h"

#include <algorithm>
#include <cctype>

namespace pavaro::host {
namespace {

// Indexed by the enum's value, so the order must be that of UrlComponent.
constexpr std::array<std::string_view, url_components.size()> names{
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// Touches only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters stay as
// they are.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// The first character of a group name after ":"; such a ":" starts a named group.
bool starts_name(char c) {
  // isalpha is undefined for negative values, which a plain char can have. Digits do not count, so
  // the ":" in ":8080" is still a port separator.
  const auto byte = static_cast<unsigned char>(c);
  return std::isalpha(byte) || c == '_' || c == '$' || byte >= 0x80;
}

// Literal text and "*" only: anything with group, modifier or escape syntax is refused.
bool is_plain_pattern(std::string_view text) {
  if (text.find_first_of("(){}?+\\") != std::string_view::npos) return false;
  // "**" repeats the first wildcard: modifier syntax.
  if (text.find("**") != std::string_view::npos) return false;
  // A ":" at the very end passes, which lets from_init take a protocol written as "https:".
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ':' && starts_name(text[i + 1])) return false;
  }
  return true;
}

// Characters a host name can never hold, after the URL standard's forbidden domain code points.
bool is_host_pattern(std::string_view text) {
  // "*" is not in the list, so wildcards pass; ":" and the brackets are, so a literal IPv6 host is
  // refused.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f ||
           std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
  });
}

bool has_wildcard(std::string_view text) {
  return text.find('*') != std::string_view::npos;
}

// Empty text passes too: it stands for the default port.
bool is_port_pattern(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '*' || (c >= '0' && c <= '9'); });
}

std::string_view without_prefix(std::string_view text, char prefix) {
  if (!text.empty() && text.front() == prefix) text.remove_prefix(1);
  return text;
}

std::string_view without_suffix(std::string_view text, char suffix) {
  if (!text.empty() && text.back() == suffix) text.remove_suffix(1);
  return text;
}

const std::string& url_part(const WebUrl& url, UrlComponent c) {
  switch (c) {
    case UrlComponent::protocol:
      return url.protocol;
    case UrlComponent::username:
      return url.username;
    case UrlComponent::password:
      return url.password;
    case UrlComponent::hostname:
      return url.hostname;
    case UrlComponent::port:
      return url.port;
    case UrlComponent::pathname:
      return url.pathname;
    case UrlComponent::search:
      return url.search;
    case UrlComponent::hash:
      break;
  }
  return url.hash;
}

}  // namespace

std::string_view component_name(UrlComponent component) {
  return names[static_cast<int>(component)];
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with backtracking to the last "*": linear for patterns with one "*".
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so that a "*" in the text cannot use up the pattern's
    // wildcard as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and tries again behind it. For "a*c" against
      // "acbc", the first "c" matches too early; resume moves from 1 to 2 and then 3, where the
      // final "c" fits.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  // "*?", "*+" and "**" make the "*" optional or repeated: modifier syntax.
  if (text.find("*?") != std::string_view::npos || text.find("*+") != std::string_view::npos ||
      text.find("**") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view protocol = text.substr(0, colon);
  // Without a scheme the text is relative, and patterns here are never given a base URL.
  if (protocol.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  // A name right after the scheme's colon, as in "mailto:x", reads as the named group ":x".
  if (!rest.empty() && starts_name(rest.front())) return std::nullopt;

  UrlPatternInit init;
  init[UrlComponent::protocol] = std::string(protocol);
  const bool special = is_special_scheme(lower_ascii(std::string(protocol)));
  // Special schemes have a host part even without "//"; others need the slashes. The scheme is
  // compared literally, so "http*" is not special.
  const bool has_authority = rest.starts_with("//") || special;
  if (rest.starts_with("//")) rest.remove_prefix(2);

  if (has_authority) {
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last "@" ends the user part. Without one, username and password stay unset and match
    // anything; with a user but no ":", only the password does.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const std::size_t split = userinfo.find(':');
      init[UrlComponent::username] = std::string(userinfo.substr(0, split));
      if (split != std::string_view::npos) {
        init[UrlComponent::password] = std::string(userinfo.substr(split + 1));
      }
      authority.remove_prefix(at + 1);
    }
    if (authority.starts_with("[")) return std::nullopt;  // IPv6 literals are not needed here
    const std::size_t split = authority.find(':');
    init[UrlComponent::hostname] = std::string(authority.substr(0, split));
    // Empty text rather than unset: an unset port would become "*" and match every port.
    init[UrlComponent::port] =
        split == std::string_view::npos ? "" : std::string(authority.substr(split + 1));
  } else {
    init[UrlComponent::hostname] = "";
    init[UrlComponent::port] = "";
  }

  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  const std::string_view path = rest.substr(0, path_end);
  rest.remove_prefix(path_end);
  if (!path.empty() || !has_authority) {
    init[UrlComponent::pathname] = std::string(path);
  } else if (!rest.empty()) {
    init[UrlComponent::pathname] = special ? "/" : "";
  }
  if (rest.starts_with("?")) {
    const std::size_t hash_start = std::min(rest.find('#'), rest.size());
    // For "?a#b" hash_start is 2, so the search is "a" and "#b" is left for the hash.
    init[UrlComponent::search] = std::string(rest.substr(1, hash_start - 1));
    rest.remove_prefix(hash_start);
  } else if (rest.starts_with("#")) {
    // A hash without a search means the search must be empty, not arbitrary.
    init[UrlComponent::search] = "";
  }
  if (rest.starts_with("#")) init[UrlComponent::hash] = std::string(rest.substr(1));

  auto pattern = from_init(init);
  // Set only here, so a pattern made directly by from_init has an empty text().
  if (pattern) pattern->text_ = std::string(text);
  return pattern;
}

std::optional<UrlPattern> UrlPattern::from_init(const UrlPatternInit& init) {
  UrlPattern pattern;
  for (const UrlComponent c : url_components) {
    const auto& given = init.parts[static_cast<int>(c)];
    std::string value = given ? *given : "*";
    // Comes before any normalizing, so every component, given or defaulted, passes the same syntax
    // check.
    if (!is_plain_pattern(value)) return std::nullopt;
    switch (c) {
      case UrlComponent::protocol:
        value = lower_ascii(std::string(without_suffix(value, ':')));
        break;
      case UrlComponent::hostname:
        if (!is_host_pattern(value)) return std::nullopt;
        value = lower_ascii(std::move(value));
        break;
      case UrlComponent::search:
        value = std::string(without_prefix(value, '?'));
        break;
      case UrlComponent::hash:
        value = std::string(without_prefix(value, '#'));
        break;
      case UrlComponent::port:
        if (!is_port_pattern(value)) return std::nullopt;
        if (!value.empty() && !has_wildcard(value)) {
          // A literal port is a number up to 65535, written without leading zeros.
          const std::size_t digits = value.find_first_not_of('0');
          value = digits == std::string::npos ? "0" : value.substr(digits);
          // The length is tested first, so stoul never gets a number too large for it. "0080" has
          // become "80" by now, and "000" is "0".
          if (value.size() > 5 || std::stoul(value) > 65535) return std::nullopt;
        }
        break;
      default:
        break;
    }
    pattern.parts_[static_cast<int>(c)] = std::move(value);
  }
  const std::string& protocol = pattern.component(UrlComponent::protocol);
  std::string& port = pattern.parts_[static_cast<int>(UrlComponent::port)];
  // Done after the loop because it needs the finished protocol. "https" with "443" gets an empty
  // port, as parse_web_url leaves default ports out. A wildcard protocol has no single default, so
  // its port stays as written. For unknown schemes default_port gives -1, which no port text
  // equals.
  if (!has_wildcard(protocol) && !has_wildcard(port) && !port.empty() &&
      port == std::to_string(default_port(protocol))) {
    port.clear();
  }
  return pattern;
}

bool UrlPattern::matches(const WebUrl& url) const {
  // Every component has to match. Apart from protocol and hostname, which are lower case on both
  // sides, letter case counts.
  return std::all_of(url_components.begin(), url_components.end(), [&](UrlComponent c) {
    return wildcard_match(component(c), url_part(url, c));
  });
}

bool UrlPattern::matches(std::string_view url) const {
  const auto parsed = parse_web_url(url);
  return parsed && matches(*parsed);
}

}  // namespace pavaro::host
