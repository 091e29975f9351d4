// A fresh folder under the system's temporary folder, removed with everything in it when the
// owner goes. Shared by the tests and the benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/fault.h"

namespace pavaro::testing {

class TemporaryFolder {
 public:
  // `prefix` starts the folder's name, so that a folder left by a killed run says whose it is.
  explicit TemporaryFolder(const std::string& prefix = "pavaro") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) base::fault("cannot make a temporary folder");
    path_ = pattern;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pavaro::testing
