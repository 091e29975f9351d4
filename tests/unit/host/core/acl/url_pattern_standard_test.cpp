// The web-platform-tests URL pattern cases that fall inside what our URL patterns support.
//
// The subset: a pattern given as one constructor string or one component dictionary, with no
// base URL and no options; every component literal text and "*" wildcards only (no named or
// regular-expression groups, braces, modifiers or escapes), in ASCII, with no IPv6 literal
// and no pathname that a URL parser would rewrite (dot segments, characters it
// percent-encodes, host names it would cut short at "#" or "/"). Inputs: one absolute URL string,
// or one component dictionary without a base URL whose values are already in canonical form. That
// covers the access rule's form "https://host/*" and the standard's defaults for components a
// pattern leaves out.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/core/url_pattern.h"

namespace pavaro::host {
namespace {

using nlohmann::json;

bool plain_text(const std::string& text, bool constructor_string) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || c < 0x21) return false;
    if (std::string_view("(){}+\\[]").find(text[i]) != std::string_view::npos) return false;
    if (text[i] == '?' && (!constructor_string || (i > 0 && text[i - 1] == '*'))) return false;
    if (text[i] == ':' && i + 1 < text.size() && std::isalpha(text[i + 1])) {
      // The scheme's own colon in a constructor string ("data:x" is still a named group).
      return false;
    }
    if (text[i] == '%' || text[i] == '"' || text[i] == '<' || text[i] == '>' || text[i] == '`' ||
        text[i] == '^' || text[i] == '|') {
      return false;
    }
  }
  return text.find("/.") == std::string::npos && text.find("**") == std::string::npos;
}

bool in_subset_pattern(const json& pattern) {
  if (!pattern.is_array() || pattern.size() != 1) return false;
  const json& only = pattern[0];
  if (only.is_string()) return plain_text(only.get<std::string>(), true);
  if (!only.is_object()) return false;
  for (const auto& [key, value] : only.items()) {
    if (key == "baseURL" || !value.is_string()) return false;
    if (!plain_text(value.get<std::string>(), false)) return false;
    // The standard cuts a host name short at these; ours refuses them.
    if (key == "hostname" && value.get<std::string>().find_first_of("#/") != std::string::npos) {
      return false;
    }
  }
  return true;
}

std::optional<WebUrl> dictionary_input(const json& input) {
  WebUrl url;
  for (const auto& [key, value] : input.items()) {
    if (!value.is_string() || key == "baseURL") return std::nullopt;
    const std::string text = value.get<std::string>();
    if (!plain_text(text, false) && key != "search" && key != "hash") return std::nullopt;
    for (const UrlComponent c : url_components) {
      if (component_name(c) != key) continue;
      // Canonical values only: the standard would rewrite anything else first.
      std::string lowered = text;
      for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if ((c == UrlComponent::protocol || c == UrlComponent::hostname) && lowered != text) {
        return std::nullopt;
      }
      if (c == UrlComponent::protocol) url.protocol = text;
      if (c == UrlComponent::username) url.username = text;
      if (c == UrlComponent::password) url.password = text;
      if (c == UrlComponent::hostname) url.hostname = text;
      if (c == UrlComponent::port) url.port = text;
      if (c == UrlComponent::pathname) url.pathname = text;
      if (c == UrlComponent::search) url.search = text;
      if (c == UrlComponent::hash) url.hash = text;
    }
  }
  if (url.protocol.ends_with(':') || url.search.starts_with('?') || url.hash.starts_with('#') ||
      url.port == std::to_string(default_port(url.protocol))) {
    return std::nullopt;
  }
  return url;
}

std::optional<UrlPattern> build(const json& pattern) {
  const json& only = pattern[0];
  if (only.is_string()) return UrlPattern::parse(only.get<std::string>());
  UrlPatternInit init;
  for (const UrlComponent c : url_components) {
    const std::string name(component_name(c));
    if (only.contains(name)) init[c] = only[name].get<std::string>();
  }
  return UrlPattern::from_init(init);
}

TEST(UrlPatternStandard, SubsetOfWebPlatformCases) {
  const std::string path = PAVARO_PEER_TESTDATA "/urlpattern/urlpatterntestdata.json";
  std::ifstream file(path);
  if (std::string_view(PAVARO_PEER_TESTDATA).empty() || !file) {
    GTEST_SKIP() << "peer test data missing: " << path
                 << " (the web-platform-tests URL pattern cases; point -DPAVARO_PEER_TESTDATA at"
                    " a folder holding urlpattern/urlpatterntestdata.json)";
  }
  const json cases = json::parse(file);
  int checked = 0;
  for (const json& entry : cases) {
    if (!in_subset_pattern(entry["pattern"])) continue;
    SCOPED_TRACE(entry.dump());
    const auto pattern = build(entry["pattern"]);
    const json& expected_obj = entry.value("expected_obj", json());
    if (expected_obj == "error") {
      EXPECT_FALSE(pattern.has_value());
      ++checked;
      continue;
    }
    ASSERT_TRUE(pattern.has_value());
    ++checked;
    if (expected_obj.is_object()) {
      const json empty = entry.value("exactly_empty_components", json::array());
      for (const UrlComponent c : url_components) {
        const std::string name(component_name(c));
        std::string want = "*";
        if (expected_obj.contains(name)) want = expected_obj[name].get<std::string>();
        if (std::find(empty.begin(), empty.end(), name) != empty.end()) want = "";
        EXPECT_EQ(pattern->component(c), want) << name;
      }
    }
    if (!entry.contains("inputs") || entry["inputs"].size() != 1) continue;
    const json& input = entry["inputs"][0];
    const bool expected = !entry["expected_match"].is_null();
    if (input.is_string()) {
      EXPECT_EQ(pattern->matches(input.get<std::string>()), expected);
    } else if (const auto url = dictionary_input(input)) {
      EXPECT_EQ(pattern->matches(*url), expected);
    }
  }
  // The subset must keep its substance if the data file or the filter changes.
  EXPECT_GE(checked, 40);
}

}  // namespace
}  // namespace pavaro::host
