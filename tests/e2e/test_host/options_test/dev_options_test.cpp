// The command line of pavaro-dev and pavaro-test-host, and which development servers --proxy
// accepts.
#include "tests/e2e/test_host/dev_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavaro::testing {
namespace {

// Checks the option parser, the upstream address parser and the usage text against two sets of
// defaults, one for each program name. The command-line tests go through the local parse helper,
// which hands the words and one set of defaults to parse_dev_options; addresses go straight to
// parse_upstream. Failures come back as a Result carrying a text, so the tests assert success
// before they read a value and look for a fragment of the text on refusal.
const DevDefaults dev{.program = "pavaro-dev",
                      .exit_on_result = false,
                      .timeout_seconds = 0,
                      .page = "/beta/?desktop=1",
                      .store = std::nullopt};
// An empty page here means the command line must name one, while the set above supplies its own.
const DevDefaults test_host{.program = "pavaro-test-host",
                            .exit_on_result = true,
                            .timeout_seconds = 60,
                            .page = std::nullopt,
                            .store = calendar::StoreKind::vdir};

// The words start at the first option, without the program name that argv would hold in front.
base::Result<DevOptions> parse(const std::vector<std::string_view>& words,
                               const DevDefaults& defaults = dev) {
  return parse_dev_options(words, defaults);
}

TEST(DevOptionsTest, EachNameKeepsItsDefaults) {
  const auto interactive = parse({"--serve", "site"});
  ASSERT_TRUE(interactive) << interactive.error().text;
  EXPECT_FALSE(interactive->exit_on_result);
  EXPECT_EQ(interactive->timeout_seconds, 0U);
  EXPECT_EQ(interactive->page, "/beta/?desktop=1");
  EXPECT_FALSE(interactive->store.has_value());

  const auto tests =
      parse({"--serve", "pages", "--page", "/store.html", "--timeout", "90", "--store", "eds"},
            test_host);
  ASSERT_TRUE(tests) << tests.error().text;
  EXPECT_TRUE(tests->exit_on_result);
  EXPECT_EQ(tests->timeout_seconds, 90U);
  EXPECT_EQ(tests->page, "/store.html");
  EXPECT_EQ(tests->store, calendar::StoreKind::eds);
  // The same words would pass with the dev defaults, which bring a page.
  EXPECT_FALSE(parse({"--serve", "pages"}, test_host)) << "the test host needs --page";

  // One source is enough: with --proxy given, serve may stay empty. --exit-on-result takes no
  // value and overrides the default of false.
  const auto asked = parse({"--proxy", "http://localhost:5173", "--exit-on-result"});
  ASSERT_TRUE(asked) << asked.error().text;
  EXPECT_TRUE(asked->exit_on_result);
  EXPECT_EQ(asked->proxy->origin(), "http://localhost:5173");
  EXPECT_TRUE(asked->serve.empty());

  EXPECT_TRUE(parse({"--serve"}, dev).ok() == false);
  // Order decides: an unknown option ahead of --help is an error, but one after --help or
  // --version is never reached. Those two also lift the demand for --serve or --proxy.
  EXPECT_TRUE(parse({"--bogus", "--help"}, dev).ok() == false);
  const auto help = parse({"--help", "--bogus"});
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->help);
  const auto version = parse({"--version", "--bogus"});
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->version);
}

TEST(DevOptionsTest, RefusesBadValuesWithTheReason) {
  // A timeout of 0 is refused when typed, although it is the dev default. The value -5 needs its
  // own case because strtoul takes a minus sign and wraps it to a huge number, and the
  // twenty-digit value exceeds what 64 bits hold.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, "give --serve DIR or --proxy URL"},
      {{"--serve", "d", "--page", "beta/"}, "--page takes /PATH"},
      {{"--serve", "d", "--page", "https://pavaro.test/"}, "--page takes /PATH"},
      {{"--serve", "d", "--store", "automatic"}, "--store takes eds or vdir"},
      {{"--serve", "d", "--timeout", "0"}, "--timeout takes"},
      {{"--serve", "d", "--timeout", "-5"}, "--timeout takes"},
      {{"--serve", "d", "--timeout", "10s"}, "--timeout takes"},
      {{"--serve", "d", "--timeout", "99999999999999999999"}, "--timeout takes"},
      {{"--serve", "d", "--timeout"}, "--timeout needs a value"},
      {{"--serve", "d", "extra"}, "unknown option extra"},
  };
  for (const auto& [words, reason] : cases) {
    const auto parsed = parse(words);
    ASSERT_FALSE(parsed) << ::testing::PrintToString(words);
    // Only a fragment is compared, so the rest of the message can be reworded freely.
    EXPECT_NE(parsed.error().text.find(reason), std::string::npos)
        << parsed.error().text << " / expected " << reason;
  }
}

TEST(DevOptionsTest, ProxyTakesOnlyAServerOnThisMachine) {
  const std::vector<std::pair<std::string_view, std::string>> accepted = {
      {"http://localhost:5173", "http://localhost:5173"},
      {"HTTP://LocalHost:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
      {"http://127.8.9.10:3000", "http://127.8.9.10:3000"},
      {"http://[::1]:4200", "http://[::1]:4200"},
  };
  for (const auto& [text, origin] : accepted) {
    const auto upstream = parse_upstream(text);
    ASSERT_TRUE(upstream) << text << ": " << upstream.error().text;
    EXPECT_EQ(upstream->origin(), origin);
  }
  const std::vector<std::pair<std::string_view, std::string>> refused = {
      {"http://example.com:80", "only a server on this machine"},
      {"http://10.0.0.2:8000", "only a server on this machine"},
      {"http://0.0.0.0:8000", "only a server on this machine"},
      {"http://[::ffff:8.8.8.8]:80", "only a server on this machine"},
      {"http://localhost.example.com:80", "only a server on this machine"},
      {"https://localhost:5173", "only http://"},
      {"file:///srv/site", "only http://"},
      {"http://localhost", "the port is missing"},
      {"http://localhost:0", "the port is missing"},
      {"http://user@localhost:5173", "origin alone"},
      {"http://localhost:5173/app/", "origin alone"},
      {"http://localhost:5173/?x=1", "origin alone"},
      {"http://localhost:5173/#top", "origin alone"},
      {"localhost:5173", "only http://"},
      {"", "not an address"},
  };
  for (const auto& [text, reason] : refused) {
    const auto upstream = parse_upstream(text);
    ASSERT_FALSE(upstream) << text;
    EXPECT_NE(upstream.error().text.find(reason), std::string::npos)
        << text << ": " << upstream.error().text;
  }
}

TEST(DevOptionsTest, UsageNamesEveryOptionAndTheDefaults) {
  const std::string text = dev_usage(dev);
  for (const char* word :
       {"--serve", "--proxy", "--page", "--store", "--exit-on-result", "--timeout", "--help",
        "--version", "/beta/?desktop=1", "your own setting"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // The usage text has to follow the defaults passed in, so the other set must show its 60
  // seconds.
  EXPECT_NE(dev_usage(test_host).find("(default 60)"), std::string::npos);
}

}  // namespace
}  // namespace pavaro::testing
