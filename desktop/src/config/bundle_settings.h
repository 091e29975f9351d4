// How the application is bundled and signed. None of this is read by the running program; the
// bundle files under desktop/bundle/ carry the same values.
#pragma once

#include <string>
#include <vector>

namespace pavaro::config {

struct DiskImageLayout {
  int window_width = 0;
  int window_height = 0;
  int app_x = 0, app_y = 0;                    // the application's icon
  int applications_x = 0, applications_y = 0;  // the link to the Applications folder
};

struct SigningSettings {
  bool ad_hoc = true;  // no team identifier
  bool hardened_runtime = true;
  std::string identifier;
  std::vector<std::string> entitlements;  // each set to true
};

struct BundleSettings {
  std::vector<std::string> icon_files;  // relative to desktop/, the window icon first
  std::string page_directory;           // the built-in page's files, relative to desktop/
  std::string minimum_macos_version;
  DiskImageLayout disk_image;
  SigningSettings signing;
};

}  // namespace pavaro::config
