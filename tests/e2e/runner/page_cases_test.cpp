// End-to-end: real pages in the real window. Each case prepares the remembered access
// decisions with pavaro-cli in a fresh set of user directories, runs pavaro-test-host on one
// page of the test origins and compares what the pages reported with the expected outcome.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/runner/host_scratch.h"

namespace pavaro::testing {
namespace {

using nlohmann::json;

// Rows in page_cases() fill these fields in declaration order, so a new field belongs at the end
// with a default, as `host_options` has; most rows leave it out.
struct PageCase {
  std::string name;
  std::string page;                    // path and query on https://pavaro.test
  std::vector<std::string> decisions;  // pavaro-cli access words, e.g. "grant events"
  json expected;
  std::vector<std::string> host_options = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PageCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) {
  *out << c.name << " " << c.page;
}

// These texts are compared whole with what the page got back, so any change of wording in the
// program's errors has to be repeated here.
const std::string refused_apple = "Command apple not allowed by ACL";
const std::string refused_name = "Command app.name not allowed by ACL";
const std::string invalid_payload = "invalid payload for command `apple`: ";

// What the probe (beta/index.html) reports: where it ran and what its two calls gave.
json probe(const std::string& href, const std::string& frame, json apple, json name) {
  // A braced list of pairs that each start with a string becomes a JSON object, so an argument
  // written {{"ok", "Pavaro"}} arrives as {"ok":"Pavaro"}, not as an array.
  return {{"href", href}, {"frame", frame}, {"apple", std::move(apple)}, {"name", std::move(name)}};
}
// `href` is the address the probe itself ends up on, which for redirects and frames differs from
// the page the case opens; `frame` is "sub" when the probe runs inside a frame.
json refused_probe(const std::string& href, const std::string& frame = "main") {
  return probe(href, frame, {{"err", refused_apple}}, {{"err", refused_name}});
}
// The answer to `apple` is JSON text inside a string, so its spacing and key order count. It
// mirrors `events_only`, and a case with other decisions needs another expectation.
json admitted_probe(const std::string& href) {
  return probe(href, "main", {{"ok", R"({"events":true,"reminders":false})"}}, {{"ok", "Pavaro"}});
}
std::string go_to(const std::string& address) {
  const base::GChars escaped(g_uri_escape_string(address.c_str(), nullptr, FALSE));
  return std::string("/go.html?to=") + escaped.get();
}

// The empty array is spelled out because a bare {} would become null, which does not equal [].
const json no_failures = {{"failures", json::array()}};
// What store.html reports: an event added, found as it was written, removed and gone.
const json store_round_trip = {{"idIsText", true},
                               {"found", json::array({{{"sameId", true},
                                                       {"start", true},
                                                       {"end", true},
                                                       {"allDay", false},
                                                       {"loc", "Room 4"}}})},
                               {"removed", {{"ok", "{}"}}},
                               {"after", 0}};
// Refusal cases use this too: with events granted, a refused `apple` call shows that the page's
// address or frame was turned away, not that the user's decision was missing.
const std::vector<std::string> events_only = {"grant events", "deny reminders"};

// One row per test. The nesting limit is pinned from both sides: 127 levels are answered, 128 are
// refused. In the overlap case the second call's error is expected before the third's answer, and
// no decisions are prepared.
std::vector<PageCase> page_cases() {
  return {
      {"HostedPage", "/beta/?desktop=1", events_only,
       admitted_probe("https://pavaro.test/beta/?desktop=1")},
      {"ProductOriginAnyPathQueryFragment", "/beta/index.html?view=week#today", events_only,
       admitted_probe("https://pavaro.test/beta/index.html?view=week#today")},
      {"StoreRoundTrip", "/store.html", {"grant events"}, store_round_trip},
      {"StoreRoundTripOnEvolutionDataServer",
       "/store.html",
       {"grant events"},
       store_round_trip,
       {"--store", "eds"}},
      {"CommandEntryErrors", "/errors.html", {"deny events", "grant reminders"}, no_failures},
      {"AccessRuleTable", "/acl.html", events_only, no_failures},
      {"PlainHttp", go_to("http://pavaro.test/beta/?desktop=1"), events_only,
       refused_probe("http://pavaro.test/beta/?desktop=1")},
      {"OtherPort", go_to("https://pavaro.test:8443/beta/?desktop=1"), events_only,
       refused_probe("https://pavaro.test:8443/beta/?desktop=1")},
      {"SubDomain", go_to("https://sub.pavaro.test/beta/?desktop=1"), events_only,
       refused_probe("https://sub.pavaro.test/beta/?desktop=1")},
      {"LocalPageRedirectsToSecondaryOrigin", "pavaro://localhost/index.html", events_only,
       refused_probe("https://www.pavaro.test/beta/?desktop=1")},
      {"CrossOriginFrame", "/iframe.html", events_only,
       refused_probe("https://other.test/beta/?desktop=1", "sub")},
      {"ForgedCalls",
       "/forged.html",
       events_only,
       {{"honest", {{"ok", "Pavaro"}}}, {"forgedReplies", 0}, {"handlerInPageWorld", false}}},
      {"RemotePagesCannotLoadTheLocalScheme",
       "/local-scheme.html",
       events_only,
       {{"stayed", "https://pavaro.test/local-scheme.html"}}},
      {"SandboxedFrameAtTheProductAddress", "/sandboxed-frame.html", events_only,
       refused_probe("https://pavaro.test/beta/?desktop=1", "sub")},
      {"SandboxedDocumentAtTheProductAddress", "/sandboxed-document.html", events_only,
       refused_probe("https://pavaro.test/sandboxed-document.html")},
      {"HostileCallsAreAnsweredAndTheNextCallIsQuick",
       "/hostile.html",
       events_only,
       {{"own",
         {{"deep127", {{"ok", R"({"events":true,"reminders":false})"}}},
          {"deep128", {{"err", invalid_payload + "nested deeper than 127 levels"}}},
          {"deep20000", {{"err", invalid_payload + "nested deeper than 127 levels"}}},
          {"loneSurrogateOp", {{"err", invalid_payload + "not valid JSON (at byte 13)"}}},
          {"loneSurrogateArg", {{"err", invalid_payload + "not valid JSON (at byte 28)"}}},
          {"loneSurrogateCommand", {{"err", "invalid call: no readable header"}}}}},
        {"reopened", {{"ok", "Pavaro"}}},
        {"foreign",
         {{"deep", {{"err", refused_apple}}},
          {"huge", {{"err", "the call is too large: a call's text may hold at most 64 MiB"}}}}},
        {"next", {{"ok", "Pavaro"}}},
        {"nextWithin15s", true}}},
      {"OverlappingCallsAnsweredOutOfOrder",
       "/overlap.html",
       {},
       {{"order", json::array({{{"second", {{"err", "Unknown request"}}}},
                               {{"third", {{"ok", "Pavaro"}}}}})}}},
  };
}

// GoogleTest builds a new fixture for each case, so each gets its own scratch folder and no
// decision carries over to the next.
class PageCaseTest : public ::testing::TestWithParam<PageCase> {
 protected:
  HostScratch scratch_;
};

TEST_P(PageCaseTest, PagesReportTheExpectedOutcome) {
  const PageCase& c = GetParam();
  ASSERT_TRUE(scratch_.made()) << scratch_.error();
  for (const std::string& decision : c.decisions) {
    // Splits at the first space: "grant events" gives verb "grant" and kind "events". Without a
    // space both would be the whole text, since npos + 1 wraps to 0.
    const std::string verb = decision.substr(0, decision.find(' '));
    const std::string kind = decision.substr(decision.find(' ') + 1);
    // The scratch environment keeps the decision out of the developer's own home folders. A failed
    // command ends the case here, before the page could run with the wrong decisions.
    const ProgramRun cli = run_program({PAVARO_CLI, "access", verb, kind}, scratch_.environment());
    ASSERT_EQ(cli.exit_code, 0) << "pavaro-cli access " << decision << ": " << cli.err;
  }

  // Pages are served straight from the source folder, so unlike tests that serve `pages()`,
  // nothing is copied with add_page first.
  const ProgramRun host = scratch_.run_host(c.page, PAVARO_E2E_PAGES, c.host_options);
  // Checked before the exit code, because a host that never started leaves -1 there and its reason
  // in `err`.
  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;

  // Whole values are compared: an extra or missing key fails the case, while the order of object
  // keys does not matter.
  const json reported = reported_result(host);
  EXPECT_EQ(reported, c.expected) << "reported: " << host.out << "\nexpected: " << c.expected.dump()
                                  << "\nstderr:\n"
                                  << host.err;
}

// The case name becomes the test name's suffix, as in
// Pages/PageCaseTest.PagesReportTheExpectedOutcome/HostedPage, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, PageCaseTest, ::testing::ValuesIn(page_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace pavaro::testing
