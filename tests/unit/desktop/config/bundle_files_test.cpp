// The bundle files beside the icons, checked by the platforms' own validators and parsers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/build_info.h"
#include "desktop/src/config/access_question_texts.h"
#include "desktop/src/config/app_configuration.h"

namespace pavaro::config {
namespace {

// The macro is a string literal that joins the next one at compile time. The closing slash
// matters, since file names are appended directly.
const std::string bundle = PAVARO_SOURCE_DIR "/desktop/bundle/";

// Runs a command through the shell and gives its exit code, or -1 if a signal ended it.
// `std::system` returns a wait status, not the code itself, so it has to be unpacked. A tool that
// is not installed gives the shell's 127, which fails the test instead of skipping it. The callers
// put paths in single quotes, so a path may hold spaces but no single quote.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BundleFiles, LinuxDesktopEntryAndMetainfoValidate) {
  EXPECT_EQ(run("desktop-file-validate '" + bundle + "app.pavaro.desktop.desktop'"), 0);
  // `--no-net` keeps the result independent of the network. The report is discarded because only
  // the exit code is compared.
  EXPECT_EQ(run("appstreamcli validate --no-net --pedantic '" + bundle +
                "app.pavaro.desktop.metainfo.xml' > /dev/null"),
            0);
}

TEST(BundleFiles, PropertyListsHoldTheIdentityUsageTextsAndTheOneEntitlement) {
  // Python's plistlib is a strict reader of Apple property lists.
  const std::string check =
      "python3 -c \""
      "import plistlib, sys\n"
      "info = plistlib.load(open(sys.argv[1], 'rb'))\n"
      "ent = plistlib.load(open(sys.argv[2], 'rb'))\n"
      "assert info['CFBundleIdentifier'] == 'app.pavaro.desktop', 'identifier'\n"
      "assert info['CFBundleShortVersionString'] == '" +
      std::string(base::build_info::version) +
      "', 'version'\n"
      "assert info['LSMinimumSystemVersion'] == '10.13', 'minimum system'\n"
      "assert info['CFBundleIconFile'] == 'icon.icns', 'icon'\n"
      "for key in ('NSCalendarsFullAccessUsageDescription', 'NSCalendarsUsageDescription',\n"
      "            'NSRemindersFullAccessUsageDescription', 'NSRemindersUsageDescription'):\n"
      "    assert info[key].strip(), key\n"
      "assert ent == {'com.apple.security.personal-information.calendars': True}, ent\n"
      "\" '" +
      bundle + "Info.plist' '" + bundle + "pavaro.entitlements'";
  // A failed `assert` ends Python with exit code 1 and prints the name of the wrong entry. The
  // script stands in double quotes for the shell, so it uses only single quotes itself. The
  // entitlements are compared as a whole, so an additional one fails the check just as a missing
  // one does.
  EXPECT_EQ(run(check), 0);
}

TEST(BundleFiles, TheAccessQuestionShowsTheBundlesUsageTexts) {
  const std::string check =
      "python3 -c \""
      "import plistlib, sys\n"
      "info = plistlib.load(open(sys.argv[1], 'rb'))\n"
      "for kind, text in (('Calendars', sys.argv[2]), ('Reminders', sys.argv[3])):\n"
      "    for key in ('NS%sUsageDescription', 'NS%sFullAccessUsageDescription'):\n"
      "        assert info[key % kind] == text, key % kind\n"
      "\" '" +
      bundle + "Info.plist' '" + std::string(calendars_usage_description) + "' '" +
      std::string(reminders_usage_description) + "'";
  // Each kind is put into two key names, for example NSCalendarsUsageDescription and
  // NSCalendarsFullAccessUsageDescription, and both must hold the compiled-in text exactly. The
  // texts travel as single-quoted shell arguments, so an apostrophe in one of them would break the
  // command.
  EXPECT_EQ(run(check), 0);
}

TEST(BundleFiles, DiskImageLayoutMatchesTheConfiguration) {
  std::ifstream in(bundle + "dmg-layout.json");
  // Parsing without exceptions turns a missing or malformed file into a discarded value, which the
  // next line reports as an ordinary test failure.
  const auto layout = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(layout.is_discarded());
  const DiskImageLayout expected =
      build_app_configuration({"pavaro.test", "www.pavaro.test"}).app.bundle.disk_image;
  // Compares whole objects, so an extra or misspelt key in the layout file fails as well as a
  // wrong number.
  EXPECT_EQ(layout,
            (nlohmann::json{
                {"window", {{"width", expected.window_width}, {"height", expected.window_height}}},
                {"app", {{"x", expected.app_x}, {"y", expected.app_y}}},
                {"applications_link",
                 {{"x", expected.applications_x}, {"y", expected.applications_y}}}}));
  // Repeats the numbers literally, so that changing the file and the configuration together still
  // has to be confirmed here.
  EXPECT_EQ(expected.window_width, 660);
  EXPECT_EQ(expected.window_height, 400);
  EXPECT_EQ(expected.app_x, 180);
  EXPECT_EQ(expected.app_y, 170);
  EXPECT_EQ(expected.applications_x, 480);
  EXPECT_EQ(expected.applications_y, 170);
}

// The release histories are written by hand; their newest entry must be the version the build
// takes from project(VERSION), so that a new version cannot ship under an old entry.
TEST(BundleFiles, ReleaseHistoriesBeginWithTheBuiltVersion) {
  const std::string version(base::build_info::version);
  const std::string newest_release =
      "python3 -c \""
      "import sys, xml.etree.ElementTree as tree\n"
      "release = tree.parse(sys.argv[1]).getroot().find('releases/release')\n"
      "assert release.get('version') == sys.argv[2], release.get('version')\n"
      "\" '" +
      bundle + "app.pavaro.desktop.metainfo.xml' '" + version + "'";
  // `find` returns the first release in document order, so a new release must be added at the top
  // of the list, not at the end.
  EXPECT_EQ(run(newest_release), 0);
  std::ifstream changelog(bundle + "debian/changelog");
  std::string first_line;
  std::getline(changelog, first_line);
  // A missing or empty changelog leaves the line empty and fails here. The closing bracket and
  // space make the match exact: for version 1.2.3 the line must begin with "pavaro (1.2.3) ", and
  // a suffix such as 1.2.3-1 is not accepted.
  EXPECT_TRUE(first_line.starts_with("pavaro (" + version + ") ")) << first_line;
}

}  // namespace
}  // namespace pavaro::config
