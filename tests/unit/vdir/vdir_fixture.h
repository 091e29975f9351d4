// A fresh store root in a temporary folder, removed afterwards, and small helpers to put files
// into collections and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/fault.h"
#include "calendar/vdir/vdir_store.h"

namespace pavaro::calendar::vdir::testing {

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pavaro-vdir-XXXXXX").string();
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

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An iCalendar file around the given component lines (CRLF added).
inline std::string calendar_text(const std::string& body) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//test//EN\r\n";
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) text += line + "\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

class VdirTest : public ::testing::Test {
 protected:
  std::filesystem::path root() const { return folder_.path() / "calendars"; }
  std::unique_ptr<VdirStore> open() const { return std::make_unique<VdirStore>(root(), nullptr); }
  // Puts a file into a collection as another tool would.
  void put(const std::string& collection, const std::string& name, const std::string& body) const {
    write_text(root() / collection / name, calendar_text(body));
  }

  TemporaryFolder folder_;
};

}  // namespace pavaro::calendar::vdir::testing
