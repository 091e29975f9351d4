/*
 * Works out paths from the /proc/self/exe link, so neither the working directory nor argv matters.
 * An unreadable link passes through as an empty path, which callers test for.
 */
#include "base/install_layout.h"

#include <string>
#include <system_error>

#include "base/build_info.h"

namespace pavaro::base {

std::filesystem::path own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

std::filesystem::path installed_path(const std::filesystem::path& relative) {
  const auto program = own_executable();
  if (program.empty()) return {};
  // /opt/x/bin/app gives /opt/x/bin, then /opt/x.
  return program.parent_path().parent_path() / relative;
}

bool runs_from_build_tree() {
  const std::string program = own_executable().string();
  // The closing slash keeps a tree /src/build from matching /src/build-old/app.
  const std::string tree = std::string(build_info::binary_dir) + "/";
  return !program.empty() && program.starts_with(tree);
}

std::filesystem::path own_library_folder(const std::filesystem::path& file_name,
                                         const std::filesystem::path& build_folder) {
  std::error_code error;
  std::filesystem::path folder = installed_path(std::string(build_info::installed_pkglibdir));
  // With `error` passed, a failed lookup counts as not installed instead of throwing.
  const bool installed =
      !folder.empty() && std::filesystem::is_regular_file(folder / file_name, error);
  if (!installed && runs_from_build_tree()) return build_folder;
  return folder;
}

}  // namespace pavaro::base
