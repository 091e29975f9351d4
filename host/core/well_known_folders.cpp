/*
 * Turns a folder name into a path in one of three ways: user folders come from GLib's special
 * directories, "font" hangs off the data folder, and the rest start from a base folder. Names
 * beginning with "app_" then get the identifier appended.
 */
#include "host/core/well_known_folders.h"

#include <glib.h>

#include <array>
#include <optional>

namespace pavaro::host {
namespace {

// The lookup does not consult this list, so a new folder needs both an entry here and a branch
// below.
constexpr std::array<std::string_view, 22> names{
    "home",       "temp",      "data",           "local_data", "config",   "cache",
    "state",      "runtime",   "desktop",        "document",   "download", "audio",
    "picture",    "public",    "template",       "video",      "font",     "app_data",
    "app_config", "app_cache", "app_local_data", "app_log"};

std::optional<GUserDirectory> user_directory(std::string_view name) {
  if (name == "desktop") return G_USER_DIRECTORY_DESKTOP;
  if (name == "document") return G_USER_DIRECTORY_DOCUMENTS;
  if (name == "download") return G_USER_DIRECTORY_DOWNLOAD;
  if (name == "audio") return G_USER_DIRECTORY_MUSIC;
  if (name == "picture") return G_USER_DIRECTORY_PICTURES;
  if (name == "public") return G_USER_DIRECTORY_PUBLIC_SHARE;
  if (name == "template") return G_USER_DIRECTORY_TEMPLATES;
  if (name == "video") return G_USER_DIRECTORY_VIDEOS;
  return std::nullopt;
}

const char* base_folder(std::string_view name) {
  if (name == "home") return g_get_home_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "data" || name == "local_data" || name == "app_data" || name == "app_local_data")
    return g_get_user_data_dir();
  if (name == "config" || name == "app_config") return g_get_user_config_dir();
  if (name == "cache" || name == "app_cache") return g_get_user_cache_dir();
  if (name == "state" || name == "app_log") return g_get_user_state_dir();
  // Without XDG_RUNTIME_DIR GLib falls back to the cache folder, which is what the
  // specification asks of a replacement.
  if (name == "runtime") return g_get_user_runtime_dir();
  // Null marks a name with no base folder, which the caller reports as unknown.
  return nullptr;
}

}  // namespace

std::span<const std::string_view> well_known_folder_names() {
  return names;
}

base::Result<std::string> well_known_folder(std::string_view name, std::string_view identifier) {
  if (const auto user = user_directory(name)) {
    // GLib gives null for a user folder that is not configured, hence the check before a string is
    // made from it.
    const char* path = g_get_user_special_dir(*user);
    if (!path || !*path) return base::error("the folder " + std::string(name) + " is not set");
    return std::string(path);
  }
  // Handled before base_folder, which has no branch for it and would make it an unknown folder.
  if (name == "font") return std::string(g_get_user_data_dir()) + "/fonts";
  const char* base = base_folder(name);
  if (!base) return base::error("unknown folder: " + std::string(name));
  std::string path(base);
  if (name.starts_with("app_")) path += "/" + std::string(identifier);
  // Added after the identifier: with the state folder at /home/u/.local/state and the identifier
  // org.example.app, the result is /home/u/.local/state/org.example.app/logs.
  if (name == "app_log") path += "/logs";
  return path;
}

}  // namespace pavaro::host
