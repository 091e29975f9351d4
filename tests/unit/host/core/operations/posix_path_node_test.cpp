// The path family's arithmetic against Node's own path.posix, the behaviour web developers know:
// a table of hand-picked and generated paths, each run through both, compared operation by
// operation. Runs when Debian's nodejs is installed (scripts/setup installs it).
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "host/core/posix_path.h"

namespace pavaro::host {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds a table of paths, has a Node child process answer for it in one run, and compares each
// answer with posix_path's. The table goes to the child as a JSON file in a temporary folder and
// the answers come back as JSON on its standard output. Both sides keep the order of the table, so
// an answer is found by its index. The folder is also the working directory that both sides
// resolve relative paths against.
std::vector<std::string> hand_picked() {
  return {"",
          "/",
          "//",
          "///",
          ".",
          "..",
          "./",
          "../",
          "/.",
          "/..",
          "/../..",
          "a",
          "a/",
          "a//",
          "/a",
          "//a",
          "///a//b//",
          "a/b/c",
          "a/./b",
          "a/../b",
          "a/b/..",
          "a/b/../..",
          "a/b/../../..",
          "../a",
          "../../a/b",
          "./a/./b/.",
          "a/.../b",
          "...",
          "a/...",
          ".hidden",
          "/.hidden",
          ".hidden.txt",
          "file.",
          "file..",
          "file...ext",
          "a.b.c",
          "/a.b/c",
          "/a.b/c.",
          "a/b.c/",
          "a/b.c//",
          "..a",
          "a..",
          "/foo/bar/baz/asdf/quux.html",
          "foo/bar/../baz",
          "/foo/../../../bar",
          "x/./../y",
          "é",
          "/日本/語.txt",
          "ü/..",
          "emoji/😀.png",
          "a b/c d.e",
          ".a.b",
          "..a.b",
          "a/..b",
          "/a/b/c/../../../../..",
          "./..",
          "../.",
          "a/./../..",
          "C:\\a\\b.txt",
          "a\\b/c",
          "-dash/.x",
          "~/x",
          "a/b/c/.",
          "/a/b/c/./"};
}

// Generated paths: segments drawn from a small alphabet rich in dots, joined by runs of slashes.
std::vector<std::string> generated(std::size_t count) {
  // The empty segment makes further shapes: first in a path it leaves a leading slash from the
  // separator after it, last it leaves a trailing one, and alone it can give the empty path.
  const std::vector<std::string> segments{"",   ".",  "..",  "...", "a",   "bc",   "d.e",
                                          ".f", "g.", "h..", "é",   "ß.x", "日本", "x.y.z"};
  // The single slash is listed three times, so about three joints in five are plain and the rest
  // are runs.
  const std::vector<std::string> separators{"/", "/", "/", "//", "///"};
  // The seed is fixed and the C++ standard defines this engine's output, so the same paths come up
  // in each run and a failure can be repeated. The draws below use a plain remainder, because the
  // standard distributions may differ between libraries.
  std::mt19937 random(20250614);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = random() % 3 == 0 ? "/" : "";
    const auto parts = 1 + random() % 5;
    for (std::size_t k = 0; k < parts; ++k) {
      if (k > 0) path += separators[random() % separators.size()];
      path += segments[random() % segments.size()];
    }
    if (random() % 4 == 0) path += "/";
    paths.push_back(path);
  }
  return paths;
}

std::string node_program() {
  for (const char* name : {"nodejs", "node"}) {
    // GLib returns a newly allocated absolute path, which is copied and then freed here, or null
    // when the name is not on PATH.
    if (gchar* found = g_find_program_in_path(name)) {
      std::string path(found);
      g_free(found);
      return path;
    }
  }
  // An empty path means that neither name was found; the test then skips.
  return {};
}

// What Node answers for the same table, run in `cwd`.
json node_answers(const std::string& node, const fs::path& cwd, const json& table) {
  const fs::path input = cwd / "table.json";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the child reads it. The script below is written in the same way.
  std::ofstream(input) << table.dump();
  const fs::path script = cwd / "answer.js";
  std::ofstream(script) << R"js(
const p = require("path").posix;
const t = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const out = t.paths.map((x) => ({
  normalize: p.normalize(x), dirname: p.dirname(x), basename: p.basename(x),
  extname: p.extname(x), isAbsolute: p.isAbsolute(x),
  basenameExt: t.suffixes.map((s) => p.basename(x, s)),
}));
const pairs = t.pairs.map(([a, b]) => ({ join: p.join(a, b), resolve: p.resolve(a, b) }));
const lists = t.lists.map((l) => ({ join: p.join(...l), resolve: p.resolve(...l) }));
process.stdout.write(JSON.stringify({ out, pairs, lists }));
)js";
  // Serves the failure message only; the child is started from the argument array, without a
  // shell.
  const std::string command = node + " answer.js table.json";
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  // GLib wants an array of non-const strings that ends in null. The script finds the table's name
  // at process.argv[2], after node and the script itself.
  gchar* argv[] = {const_cast<gchar*>(node.c_str()), const_cast<gchar*>("answer.js"),
                   const_cast<gchar*>("table.json"), nullptr};
  // The child starts in `cwd`, which the relative file names and Node's own resolve() depend on.
  // PATH is not searched with these flags, so `node` has to be a full path.
  const bool ran = g_spawn_sync(cwd.c_str(), argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                &err, &status, nullptr);
  // Both pointers stay null if the child could not be started, and a std::string must not be built
  // from null.
  const std::string text = out ? out : "";
  const std::string error_text = err ? err : "";
  g_free(out);
  g_free(err);
  // The wait status means something only if the child ran, so `ran` is tested first.
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << command << " failed: " << error_text;
    // A null value is not an object, so the caller's assertion stops the test before it indexes
    // the answers.
    return nullptr;
  }
  return json::parse(text);
}

TEST(PosixPathAgainstNode, EveryOperationAnswersAsNodeDoes) {
  const std::string node = node_program();
  if (node.empty()) GTEST_SKIP() << "nodejs is not installed";

  std::vector<std::string> paths = hand_picked();
  const auto more = generated(240);
  paths.insert(paths.end(), more.begin(), more.end());
  ASSERT_GE(paths.size(), 200U);
  const std::vector<std::string> suffixes{"",  ".txt", ".x", "x",   "c",
                                          "/", ".",    "é",  "a.b", ".hidden"};
  json pairs = json::array();
  // Steps by two, so no path is in two pairs: the first is \"\" with \"/\". Testing i + 1 leaves
  // out a last path without a partner.
  for (std::size_t i = 0; i + 1 < paths.size(); i += 2) pairs.push_back({paths[i], paths[i + 1]});
  // In the last list `/d/e` is the last absolute part, so resolve gives `/d/f`, while join keeps
  // all the parts and gives `a/b/c/d/f`. The first list has no parts at all.
  json lists = json::array({json::array(), json::array({""}), json::array({"", ""}),
                            json::array({"/a", "", "b/", "../c"}),
                            json::array({"a", "/b", "c", "/d/e", "..", "f"})});

  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path cwd = fs::temp_directory_path() / ("posix-path-" + std::to_string(::getpid()));
  fs::create_directories(cwd);
  const json answers = node_answers(
      node, cwd, {{"paths", paths}, {"suffixes", suffixes}, {"pairs", pairs}, {"lists", lists}});
  // Both resolve against the same folder; node reports it without symbolic links resolved.
  const std::string folder = fs::canonical(cwd).string();
  // Removal has to follow canonical(), which needs an existing folder, and comes before the
  // assertion, so a failed child leaves nothing behind.
  fs::remove_all(cwd);
  ASSERT_TRUE(answers.is_object());

  int compared = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const json& want = answers["out"][i];
    SCOPED_TRACE("path \"" + path + "\"");
    EXPECT_EQ(posix_path::normalize(path), want["normalize"]);
    EXPECT_EQ(posix_path::dirname(path), want["dirname"]);
    EXPECT_EQ(posix_path::basename(path), want["basename"]);
    EXPECT_EQ(posix_path::extname(path), want["extname"]);
    EXPECT_EQ(posix_path::is_absolute(path), want["isAbsolute"]);
    for (std::size_t s = 0; s < suffixes.size(); ++s) {
      EXPECT_EQ(posix_path::basename(path, suffixes[s]), want["basenameExt"][s])
          << "suffix \"" << suffixes[s] << "\"";
    }
    compared += 6 + static_cast<int>(suffixes.size());
  }
  // Serves pairs and longer lists alike, as a pair is a JSON array of two strings and converts to
  // the same vector.
  const auto check_lists = [&](const json& inputs, const json& want) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto parts = inputs[i].get<std::vector<std::string>>();
      SCOPED_TRACE("parts " + inputs[i].dump());
      EXPECT_EQ(posix_path::join(parts), want[i]["join"]);
      // Node's cwd is the canonical folder (it starts there); ours is given.
      EXPECT_EQ(posix_path::resolve(parts, folder), want[i]["resolve"]);
      compared += 2;
    }
  };
  check_lists(pairs, answers["pairs"]);
  check_lists(lists, answers["lists"]);
  // A floor on the tally, so that loops which hardly ran cannot pass for agreement.
  EXPECT_GT(compared, 3000);
}

}  // namespace
}  // namespace pavaro::host
