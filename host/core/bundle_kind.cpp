#include "host/core/bundle_kind.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pavaro::host {
namespace {

bool set(const InstallEnvironment& environment, const char* name) {
  const char* value = environment.variable(name);
  return value && *value;
}

// dpkg lists each package's files one a line in /var/lib/dpkg/info/<package>[:arch].list.
bool listed_by_dpkg(const InstallEnvironment& environment) {
  if (environment.executable.empty()) return false;
  const std::string info = "/var/lib/dpkg/info/" + environment.package;
  for (const char* suffix : {".list", ":amd64.list", ":arm64.list"}) {
    const std::string list = environment.read(info + suffix);
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
      if (line == environment.executable) return true;
    }
  }
  return false;
}

}  // namespace

InstallEnvironment process_install_environment(std::string package) {
  InstallEnvironment environment;
  environment.package = std::move(package);
  environment.variable = [](const char* name) { return std::getenv(name); };
  environment.file_exists = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  environment.read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::error_code error;
  environment.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  return environment;
}

std::string bundle_kind(const InstallEnvironment& environment) {
  // Flatpak puts /.flatpak-info into every sandbox and sets FLATPAK_ID.
  if (environment.file_exists("/.flatpak-info") || set(environment, "FLATPAK_ID")) {
    return "flatpak";
  }
  // An AppImage's runtime sets APPIMAGE to the image's path and APPDIR to where it is mounted.
  if (set(environment, "APPIMAGE") && set(environment, "APPDIR")) return "appimage";
  if (listed_by_dpkg(environment)) return "deb";
  return "unbundled";
}

}  // namespace pavaro::host
