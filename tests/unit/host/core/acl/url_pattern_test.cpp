// Our URL patterns: wildcard matching, the components a pattern text yields, and the texts
// outside the supported forms.
#include "host/core/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace pavaro::host {
namespace {

// Runs the matcher on bare text, then UrlPattern::parse on texts it must split into components and
// on texts it must refuse. The tests share no state: each walks its own table of literals, and
// SCOPED_TRACE puts the row's text into a failure message. A refusal shows as an empty result, so
// the last test asks only whether a value is there.
TEST(UrlPattern, WildcardsMatchAnyRunIncludingSlashes) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"/*", "/", true},
      {"/*", "", false},
      {"/*", "/a/b/c", true},
      {"a*c", "ac", true},
      {"a*c", "ab", false},
      {"a*c", "abcbc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc d", false},
      {"*.test", "x.test.evil", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    // For `a*c` against `abcbc` the star has to take `bcb`: stopping at the first c would leave
    // `bc` over, and the pattern must cover the whole text.
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches);
  }
}

TEST(UrlPattern, RulePatternMeansHttpsOnTheDefaultPortAnyPathQueryAndFragment) {
  for (const char* text :
       {"https://pavaro.app/*", "HTTPS://Pavaro.APP:443/*", "https://pavaro.app:00443/*"}) {
    SCOPED_TRACE(text);
    const auto pattern = UrlPattern::parse(text);
    ASSERT_TRUE(pattern.has_value());
    // All three spellings yield the same values: scheme and host in lower case, and an empty port,
    // since 443 and 00443 both name the https default.
    const std::pair<UrlComponent, std::string_view> expected[] = {
        {UrlComponent::protocol, "https"}, {UrlComponent::username, "*"},
        {UrlComponent::password, "*"},     {UrlComponent::hostname, "pavaro.app"},
        {UrlComponent::port, ""},          {UrlComponent::pathname, "/*"},
        {UrlComponent::search, "*"},       {UrlComponent::hash, "*"}};
    for (const auto& [component, value] : expected) {
      EXPECT_EQ(pattern->component(component), value) << component_name(component);
    }
  }
}

TEST(UrlPattern, TextOutsideTheSupportedFormsDoesNotParse) {
  for (const char* text :
       {"", "/beta/*", "pavaro.app/*", "https://pavaro.app:name/*", "https://pavaro.app/(.*)",
        "https://{www.}?pavaro.app/*", "https://pavaro.app/*?", "https://pavaro.app/**",
        "https://[::1]/*", "https://pavaro.app:44x/*", "https://pavaro.app:65536/*",
        "https://pav aro.app/*", "https://pavaro.app/\\*"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(UrlPattern::parse(text).has_value());
  }
}

}  // namespace
}  // namespace pavaro::host
