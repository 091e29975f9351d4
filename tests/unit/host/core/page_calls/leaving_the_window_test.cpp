// What may leave the window: which addresses go to the desktop's handlers, and the names
// downloads are saved under.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "host/core/download_name.h"
#include "host/core/external_address.h"

namespace pavaro::host {
namespace {

TEST(ExternalAddress, OnlyWebAndKnownHandlerSchemesLeave) {
  const struct {
    std::string address;
    ExternalUse use;
  } cases[] = {
      {"https://other.test/a?b=c#d", ExternalUse::browser},
      {"HTTP://Other.Test/", ExternalUse::browser},
      {"mailto:someone@example.com?subject=Hi", ExternalUse::handler},
      {"tel:+4930123456", ExternalUse::handler},
      {"webcal://example.com/cal.ics", ExternalUse::handler},
      {"webcals://example.com/cal.ics", ExternalUse::handler},
      {"https:///no-host", ExternalUse::none},
      {"file:///etc/passwd", ExternalUse::none},
      {"javascript:alert(1)", ExternalUse::none},
      {"data:text/html,hi", ExternalUse::none},
      {"pavaro://localhost/index.html", ExternalUse::none},
      {"vscode://open?file=/x", ExternalUse::none},
      {"about:blank", ExternalUse::none},
      {"https://other.test/a b", ExternalUse::none},
      {"https://other.test/\n--flag", ExternalUse::none},
      {"not an address", ExternalUse::none},
      {"", ExternalUse::none},
      {"https://other.test/" + std::string(max_external_address, 'a'), ExternalUse::none},
  };
  // Printing the address on a mismatch is what tells the cases apart, since they share this one
  // line.
  for (const auto& c : cases) EXPECT_EQ(external_use(c.address), c.use) << c.address;
}

// The last path component is taken first, with both kinds of slash as separators, and leading dots
// and outer spaces are dropped after that: "../../.bashrc" gives ".bashrc" and then "bashrc". When
// nothing is left, as with "a/b/" or "..", the name is "download". A byte that is not UTF-8
// becomes U+FFFD.
TEST(DownloadName, SuggestedNamesBecomeOneSafeFileName) {
  const struct {
    std::string suggested, name;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"a/b/", "download"},
      {"..", "download"},
      {"", "download"},
      {"  .hidden  ", "hidden"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;

  // Long names keep their extension and stay within 255 bytes, cut between characters.
  const std::string long_name = safe_download_name(std::string(300, 'x') + "\xc3\xa9" + ".pdf");
  // The input is 300 + 2 + 4 = 306 bytes, so at least 51 must go, all from before ".pdf".
  EXPECT_LE(long_name.size(), 255u);
  EXPECT_TRUE(long_name.ends_with(".pdf"));
  const std::string accents = safe_download_name(std::string(200, 'x') + std::string(100, 'e') +
                                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" + ".txt");
  EXPECT_TRUE(g_utf8_validate(accents.data(), static_cast<gssize>(accents.size()), nullptr));
}

// Zero means no number at all. ".tar.gz" counts as one extension, while in "v1.2.zip" only ".zip"
// does.
TEST(DownloadName, NumberedNamesGoBeforeTheExtension) {
  EXPECT_EQ(numbered_download_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_download_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 2), "archive (2).tar.gz");
  EXPECT_EQ(numbered_download_name("notes", 3), "notes (3)");
  EXPECT_EQ(numbered_download_name("v1.2.zip", 1), "v1.2 (1).zip");
  const std::string full = safe_download_name(std::string(251, 'x') + ".pdf");
  // 251 + 4 bytes fill the limit exactly. The five bytes of " (12)" then fit only if the stem
  // shrinks to 246.
  ASSERT_EQ(full.size(), 255u);
  const std::string numbered = numbered_download_name(full, 12);
  EXPECT_LE(numbered.size(), 255u);
  EXPECT_TRUE(numbered.ends_with(" (12).pdf"));
}

}  // namespace
}  // namespace pavaro::host
