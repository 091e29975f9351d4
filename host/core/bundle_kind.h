// How the running program was installed on Linux, told from the environment it runs in: a
// Flatpak sandbox, an AppImage, a Debian package, or none of these (built or copied by hand).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pavaro::host {

struct InstallEnvironment {
  std::function<const char*(const char* name)> variable;     // getenv
  std::function<bool(const std::string& path)> file_exists;  // regular file or folder
  std::function<std::string(const std::string& path)> read;  // whole file, "" when unreadable
  std::string executable;                                    // the program's absolute path
  std::string package;                                       // the Debian package's name
};

// The real process's environment; `package` is the Debian package that would hold it.
InstallEnvironment process_install_environment(std::string package);

// "flatpak", "appimage", "deb" or "unbundled".
std::string bundle_kind(const InstallEnvironment& environment);

}  // namespace pavaro::host
