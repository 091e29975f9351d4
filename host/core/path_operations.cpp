/*
 * Registers the nine path.* operations with the host's table. The handlers read their arguments
 * through call.args, return the first error as it stands and wrap a result as JSON. The rows built
 * on posix_path work on text alone, except that path.resolve also takes the process's working
 * directory; path.resolve_bundled_program looks at the disk.
 */
#include "host/core/path_operations.h"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "host/core/host_operation_rows.h"
#include "host/core/posix_path.h"
#include "host/core/well_known_folders.h"

namespace pavaro::host {
namespace {

using base::Result;
using nlohmann::json;

std::string current_folder() {
  // GLib hands over an allocated string, so it is copied and then released with g_free.
  char* raw = g_get_current_dir();
  std::string folder(raw);
  g_free(raw);
  return folder;
}

// A program's name is one plain file name: no folder part, nothing that climbs out.
bool plain_program_name(std::string_view name) {
  // An empty name would make the path the folder itself. The search for ".." also turns away a
  // name like "a..b".
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

template <class F>
Result<json> on_path(const OperationCall& call, F&& act) {
  auto path = call.args.path("path");
  if (!path) return path.error();
  // `act` may return a text or a bool; parentheses convert it as it is, where braces could make a
  // one-element array.
  return json(act(*path));
}

}  // namespace

std::string program_folder_for(const std::string& executable, const std::string& package) {
  // Works on the text alone: "/usr/bin/app" with package "app" gives "/usr/libexec/app", while a
  // bare "app" gives the relative "libexec/app".
  const auto prefix = std::filesystem::path(executable).parent_path().parent_path();
  return (prefix / "libexec" / package).string();
}

void add_path_operations(HostOperationTable& table, const PathContext& context) {
  // The handlers that need identifier or program_folder capture copies, since `context` is a
  // reference that may be gone when a call comes in.
  const std::array<OperationRow, 9> rows{{
      {"path.resolve_directory",
       [identifier = context.identifier](const OperationCall& call) -> Result<json> {
         auto name = call.args.text("directory");
         if (!name) return name.error();
         auto folder = well_known_folder(*name, identifier);
         if (!folder) return folder.error();
         return json(std::move(*folder));
       }},
      {"path.resolve",
       [](const OperationCall& call) -> Result<json> {
         auto paths = call.args.paths("paths");
         if (!paths) return paths.error();
         // The working directory is read anew at each call, so a change of it takes effect at
         // once.
         return json(posix_path::resolve(*paths, current_folder()));
       }},
      {"path.normalize",
       [](const OperationCall& call) { return on_path(call, posix_path::normalize); }},
      {"path.join",
       [](const OperationCall& call) -> Result<json> {
         auto paths = call.args.paths("paths");
         if (!paths) return paths.error();
         return json(posix_path::join(*paths));
       }},
      {"path.dirname",
       [](const OperationCall& call) { return on_path(call, posix_path::dirname); }},
      {"path.extname",
       [](const OperationCall& call) { return on_path(call, posix_path::extname); }},
      {"path.basename",
       [](const OperationCall& call) -> Result<json> {
         auto path = call.args.path("path");
         if (!path) return path.error();
         auto suffix = call.args.optional_path("ext");
         if (!suffix) return suffix.error();
         // A missing or null ext becomes the empty suffix, which strips nothing.
         return json(posix_path::basename(*path, suffix->value_or("")));
       }},
      {"path.is_absolute",
       [](const OperationCall& call) { return on_path(call, posix_path::is_absolute); }},
      {"path.resolve_bundled_program",
       [folder = context.program_folder](const OperationCall& call) -> Result<json> {
         auto name = call.args.path("name");
         if (!name) return name.error();
         if (!plain_program_name(*name)) {
           return call.args.wrong("name", "a plain file name, without '/' or \"..\"");
         }
         const std::string path = folder + "/" + *name;
         // Both tests are needed: a folder can pass X_OK, and a regular file may lack the execute
         // permission.
         if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) ||
             ::access(path.c_str(), X_OK) != 0) {
           return base::error("no program " + *name +
                              " is shipped with the application (looked for " + path + ")");
         }
         return json(path);
       }},
  }};
  add_operation_rows(table, rows);
}

}  // namespace pavaro::host
