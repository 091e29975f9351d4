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

#include "calendar/vdir/vdir_store.h"
#include "tests/support/temporary_folder.h"

namespace pavaro::calendar::vdir::testing {

using pavaro::testing::TemporaryFolder;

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

  TemporaryFolder folder_{"pavaro-vdir"};
};

}  // namespace pavaro::calendar::vdir::testing
