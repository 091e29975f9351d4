/*
 * Gives a test its own temporary folder with home, config, data, cache and pages inside, and runs
 * the host with its environment pointed there. Pages and markers go in before the run; was_read
 * then tells from a marker's access time whether it was read, and reported_result takes the result
 * from the run's output. The folder is deleted with the object.
 */
#include "tests/e2e/runner/host_scratch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

namespace fs = std::filesystem;

HostScratch::HostScratch() {
  GErrorSlot error;
  const base::GChars made(g_dir_make_tmp("pavaro-e2e-XXXXXX", error.out()));
  if (!made) {
    error_ = error.message();
    return;
  }
  root_ = made.get();
  pages_ = root_ / "pages";
  for (const char* dir : {"home", "config", "data", "cache", "pages"}) {
    fs::create_directory(root_ / dir);
  }
  environment_ = {{"HOME", (root_ / "home").string()},
                  {"XDG_CONFIG_HOME", (root_ / "config").string()},
                  {"XDG_DATA_HOME", (root_ / "data").string()},
                  {"XDG_CACHE_HOME", (root_ / "cache").string()}};
}

HostScratch::~HostScratch() {
  // Empty when the constructor could not make the folder; then there is nothing to delete.
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void HostScratch::add_page(const std::string& name) const {
  fs::copy_file(fs::path(PAVARO_E2E_PAGES) / name, pages_ / name);
}

fs::path HostScratch::add_read_marker(const std::string& name) const {
  fs::path marker = pages_ / name;
  std::ofstream(marker) << name << '\n';
  // Access time goes to zero after the write and the modification time stays, so even a relatime
  // mount records the first read.
  const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
  if (::utimensat(AT_FDCWD, marker.c_str(), times, 0) != 0) return {};
  return marker;
}

bool was_read(const fs::path& marker) {
  struct stat status {};
  return ::stat(marker.c_str(), &status) == 0 && status.st_atim.tv_sec != 0;
}

ProgramRun HostScratch::run_host(const std::string& page, const fs::path& served,
                                 const std::vector<std::string>& options) const {
  std::vector<std::string> command{PAVARO_TEST_HOST, "--serve", served.string(), "--page", page,
                                   "--timeout",      "60"};
  command.insert(command.end(), options.begin(), options.end());
  return run_program(command, environment_);
}

nlohmann::json reported_result(const ProgramRun& run) {
  // Only the last line counts: "log\n{\"n\":1}\n" yields {"n":1}. Text that is not JSON gives a
  // discarded value instead of an exception.
  std::string line = run.out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const auto last_break = line.rfind('\n');
  if (last_break != std::string::npos) line.erase(0, last_break + 1);
  return nlohmann::json::parse(line, nullptr, false);
}

}  // namespace pavaro::testing
