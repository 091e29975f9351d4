// pavaro-cli acl and about, run as the developers of the web app run them.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Starts the command-line program as a child process and checks its exit code and standard output.
// Both tests go through run_cli, which keeps the two results in a CliRun. The expected codes are 0
// for success, 1 for a command that is refused and 2 for a wrong number of words.
struct CliRun {
  // Stays -1 if the program cannot be started or is ended by a signal, a value no test expects.
  int exit_code = -1;
  std::string out;
};

// Text from g_spawn_sync belongs to GLib's allocator, so it must be released with g_free and not
// with delete.
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

// Takes the words by value because argv points into their buffers: they must stay alive and
// unchanged until the child has finished. The closing null marks the end of the list.
CliRun run_cli(std::vector<std::string> words) {
  words.insert(words.begin(), PAVARO_CLI);
  std::vector<gchar*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  CliRun run;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                    &out, nullptr, &status, nullptr)) {
    return run;
  }
  const std::unique_ptr<gchar, GFree> owned(out);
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
  // Leaving out the third word gives the same answer as "main", while "other" is refused. Names
  // must match exactly: "Apple " fails for its capital and its space, and the message repeats it
  // unchanged, hence the two spaces there.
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
    // The brackets make a trailing space in a word visible in a failure message.
    for (const auto& word : c.words) line += " [" + word + "]";
    SCOPED_TRACE(line);
    std::vector<std::string> words{"acl"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CliRun run = run_cli(words);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(CliAbout, PrintsKeyValueLines) {
  const CliRun run = run_cli({"about"});
  ASSERT_EQ(run.exit_code, 0);
  for (const std::string line :
       {"name: Pavaro\n", "version: 0.4.0\n", "identifier: app.pavaro.desktop\n",
        "product-origin: https://" PAVARO_PRODUCT_HOST "\n",
        "secondary-origin: https://" PAVARO_SECONDARY_HOST "\n",
        "local-origin: pavaro://localhost\n"}) {
    // Each expected text includes its line end, so a longer value would not match; the order of
    // the lines is left open.
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "in\n" << run.out;
  }
  EXPECT_EQ(run_cli({"about", "extra"}).exit_code, 2);
}

}  // namespace
