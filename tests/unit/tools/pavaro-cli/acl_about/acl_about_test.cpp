// pavaro-cli acl and about, run as the developers of the web app run them.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "base/glib_handle.h"

namespace {

// The result of one run. exit_code stays -1 when the program cannot be started or is ended by a
// signal, which matches none of the codes 0, 1 and 2 that the tests expect.
struct CliRun {
  int exit_code = -1;
  std::string out;
};

// Starts the program with words as its arguments and waits for it to end. words is a copy because
// the program's path goes in front and argv then points into its strings, so nothing may be added
// to it once argv is filled.
CliRun run_cli(std::vector<std::string> words) {
  words.insert(words.begin(), PAVARO_CLI);
  std::vector<gchar*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  CliRun run;
  // Standard error is thrown away, so a wrong call, whose usage lines go there, leaves out empty
  // beside its exit code 2.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                    &out, nullptr, &status, nullptr)) {
    return run;
  }
  const pavaro::base::GChars owned(out);
  run.out = out ? out : "";
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

TEST(CliAcl, AdmitsOrRefusesLikeTheHost) {
  const std::string product = "https://" PAVARO_PRODUCT_HOST;
  const std::string secondary = "https://" PAVARO_SECONDARY_HOST;
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string out;
  };
  // The product page may call apple, while the same path on the secondary host or a window named
  // "other" is refused. "Apple " is refused for its exact spelling, and the refusal repeats it
  // unchanged, hence the two spaces before "not". One word or four are wrong calls.
  const Case cases[] = {
      {{"apple", product + "/beta/?desktop=1"}, 0, "admitted\n"},
      {{"apple", product + "/beta/?desktop=1", "main"}, 0, "admitted\n"},
      {{"window.close", "pavaro://localhost/index.html"}, 0, "admitted\n"},
      {{"apple", secondary + "/beta/?desktop=1"}, 1, "Command apple not allowed by ACL\n"},
      {{"apple", product + "/", "other"}, 1, "Command apple not allowed by ACL\n"},
      {{"window.set_title", product + "/"}, 1, "Command window.set_title not allowed by ACL\n"},
      {{"Apple ", product + "/"}, 1, "Command Apple  not allowed by ACL\n"},
      {{"apple"}, 2, ""},
      {{"apple", product, "main", "extra"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string line = "acl";
    for (const auto& word : c.words) line += " [" + word + "]";
    SCOPED_TRACE(line);
    std::vector<std::string> words{"acl"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CliRun run = run_cli(words);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
  }
}

// Other checks read this list: every granted command name, one a line, `apple` among them, and
// each one admitted for the hosted page.
TEST(CliAcl, ListsEveryGrantedCommandOnce) {
  const CliRun run = run_cli({"acl", "--list"});
  ASSERT_EQ(run.exit_code, 0);
  std::vector<std::string> names;
  // The ASSERT in the loop must stay fatal: without a line feed, npos + 1 wraps to 0 and the loop
  // would start over without end.
  for (std::size_t at = 0; at < run.out.size();) {
    const auto end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has no line feed";
    names.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(names.size(), 102U);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Equal names are sure to be neighbours only in a sorted list, so this check leans on the one
  // above.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const std::string name : {"apple", "window.close", "path.join", "event.listen", "app.name",
                                 "webview.toggle_devtools", "window.internal_toggle_maximize"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  for (const std::string name : {"window.set_title", "app.quit", "deny-apple"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  const std::string page = "https://" PAVARO_PRODUCT_HOST "/beta/?desktop=1";
  // Each check starts a process, so three names stand for the list: of 102, those at 0, 51 and
  // 101.
  for (const auto& name : {names.front(), names[names.size() / 2], names.back()}) {
    EXPECT_EQ(run_cli({"acl", name, page}).out, "admitted\n") << name;
  }
}

TEST(CliAbout, PrintsKeyValueLines) {
  const CliRun run = run_cli({"about"});
  ASSERT_EQ(run.exit_code, 0);
  const std::string version_line =
      "version: " + std::string(pavaro::base::build_info::version) + "\n";
  // Finds the lines anywhere in the output, so their order and the other lines stay free. Each
  // ends in a line feed, so a value with something after it does not match.
  for (const std::string& line :
       {std::string("name: Pavaro\n"), version_line,
        std::string("identifier: app.pavaro.desktop\n"),
        std::string("product-origin: https://" PAVARO_PRODUCT_HOST "\n"),
        std::string("secondary-origin: https://" PAVARO_SECONDARY_HOST "\n"),
        std::string("local-origin: pavaro://localhost\n")}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "in\n" << run.out;
  }
  EXPECT_EQ(run_cli({"about", "extra"}).exit_code, 2);
}

}  // namespace
