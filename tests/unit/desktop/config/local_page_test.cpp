// The built-in page: dist/index.html is the page for the shipped default host, byte for byte.
#include "desktop/src/config/local_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "desktop/src/config/app_configuration.h"

namespace pavaro::config {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LocalPage, DistCopyIsThePageForTheDefaultSecondaryHost) {
  const std::string dist = read_file(PAVARO_SOURCE_DIR "/dist/index.html");
  ASSERT_FALSE(dist.empty());
  EXPECT_EQ(make_local_page("www.pavaro.app").content, dist);
}

TEST(LocalPage, ExactBytes) {
  const LocalPage page = make_local_page("www.pavaro.test");
  EXPECT_EQ(page.path, "/index.html");
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.content,
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Pavaro</title>\n"
            "<meta http-equiv=\"refresh\" content=\"0; "
            "url=https://www.pavaro.test/beta/?desktop=1\">\n"
            "</head>\n<body>\n"
            "<p style=\"font-family:system-ui;background:#000;color:#ddd;padding:20px\">"
            "Opening Pavaro\xE2\x80\xA6</p>\n</body>\n</html>\n");
}

TEST(LocalPage, ConfigurationCarriesThePageForItsSecondaryHost) {
  const auto test = build_app_configuration({"pavaro.test", "www.pavaro.test"});
  EXPECT_EQ(test.app.local_page.content, make_local_page("www.pavaro.test").content);
  const auto shipped = build_app_configuration(shipped_origins());
  EXPECT_EQ(shipped.app.local_page.content, make_local_page(PAVARO_SECONDARY_HOST).content);
}

}  // namespace
}  // namespace pavaro::config
