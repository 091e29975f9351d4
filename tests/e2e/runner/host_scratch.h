// A scratch folder for one run of the test host: a home and XDG folders of its own, so that the
// run never touches another's store or decisions, and a folder of pages to serve. It is removed
// again when the scratch goes.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/runner/program_run.h"

namespace pavaro::testing {

class HostScratch {
 public:
  HostScratch();
  ~HostScratch();
  HostScratch(const HostScratch&) = delete;
  HostScratch& operator=(const HostScratch&) = delete;

  // False when the folder could not be made; `error()` says why.
  bool made() const { return !root_.empty(); }
  const std::string& error() const { return error_; }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& pages() const { return pages_; }
  std::string cache_home() const { return (root_ / "cache").string(); }
  // HOME and the XDG folders, for the test host and for pavaro-cli.
  const std::map<std::string, std::string>& environment() const { return environment_; }

  // Copies the end-to-end page `name` into `pages()`.
  void add_page(const std::string& name) const;

  // A served file `name` whose access time stays zero until a page first reads it, which
  // `was_read` tells; empty when it could not be made.
  std::filesystem::path add_read_marker(const std::string& name) const;

  // Runs the test host on `page`, served from `served`.
  // `options` go to the test host after its own (e.g. {"--store", "eds"}).
  ProgramRun run_host(const std::string& page, const std::filesystem::path& served,
                      const std::vector<std::string>& options = {}) const;
  ProgramRun run_host(const std::string& page) const { return run_host(page, pages_); }

 private:
  std::filesystem::path root_;
  std::filesystem::path pages_;
  std::map<std::string, std::string> environment_;
  std::string error_;
};

// True once a page has read the marker at `path`.
bool was_read(const std::filesystem::path& marker);

// What a page reported: the last line the run printed, as JSON (discarded when it is not).
// Anything before it is the program's own chatter.
nlohmann::json reported_result(const ProgramRun& run);

}  // namespace pavaro::testing
