/*
 * Checks the HTML shown when a page cannot be loaded, and the choice of which errors show it.
 * load_failure_page() puts a name, a reason and an address into a template, and the tests look for
 * the escaped text and for what must be absent; shows_load_failure() decides from an error's
 * domain and code.
 */
#include "host/gtk/load_failure_page.h"

#include <gtest/gtest.h>

#include <string>

namespace pavaro::host::gtk {
namespace {

TEST(LoadFailurePageTest, NameReasonAndAddressAreFilledInAsText) {
  const std::string page =
      load_failure_page("Pavaro", "Error resolving “pavaro.app”", "https://pavaro.app/?a=1&b=2");
  EXPECT_NE(page.find("Can’t reach Pavaro"), std::string::npos);
  EXPECT_NE(page.find("Error resolving “pavaro.app”"), std::string::npos);
  // The address stands in an attribute, so its "&" must come out as "&amp;" to be read back
  // unchanged.
  EXPECT_NE(page.find(R"(data-address="https://pavaro.app/?a=1&amp;b=2")"), std::string::npos);
  for (const char* placeholder : {"@NAME@", "@REASON@", "@ADDRESS@"}) {
    EXPECT_EQ(page.find(placeholder), std::string::npos) << placeholder;
  }
}

// All three values carry markup, and the address also a quote that would close its attribute
// early.
TEST(LoadFailurePageTest, FilledInTextCannotBecomeMarkupOrAPlaceholder) {
  const std::string page = load_failure_page("<b>", "</p><script>alert(1)</script> @NAME@",
                                             R"(https://x.test/"><script>)");
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // Searches for the injected call and not just for a script tag, which the page may have for
  // itself.
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find(R"("><script>)"), std::string::npos);
  // The "@NAME@" in the reason stays as it is; filling in the name after the reason would have
  // turned it into "&lt;b&gt;".
  EXPECT_NE(page.find("&lt;/p&gt;&lt;script&gt;alert(1)&lt;/script&gt; @NAME@"), std::string::npos);
  EXPECT_NE(page.find("https://x.test/&quot;&gt;&lt;script&gt;"), std::string::npos);
}

TEST(LoadFailurePageTest, OnlyRealFailuresAreShown) {
  const struct {
    GQuark domain;
    int code;
    bool shown;
  } cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      // A load stopped or replaced by another, or turned into a download, is no failure.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false},
  };
  for (const auto& c : cases) {
    // The error lives on the stack and its message is a literal, so it must not be given to
    // g_error_free().
    GError error{c.domain, c.code, const_cast<gchar*>("failure")};
    EXPECT_EQ(shows_load_failure(error), c.shown) << g_quark_to_string(c.domain) << " " << c.code;
  }
}

}  // namespace
}  // namespace pavaro::host::gtk
