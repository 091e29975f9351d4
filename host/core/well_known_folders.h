// The well-known folders a page may ask for by name: the XDG user folders, the base folders
// (data, config, cache, state, runtime), home and temp, and the application's own folders, which
// are the base folders with the application identifier appended. Read through GLib, which
// follows the XDG base directory and user-dirs specifications.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pavaro::host {

// Every name `well_known_folder` takes, in a fixed order.
std::span<const std::string_view> well_known_folder_names();

// The folder's absolute path, or an error naming an unknown folder or one the system does not
// set (an XDG user folder that is not configured).
base::Result<std::string> well_known_folder(std::string_view name, std::string_view identifier);

}  // namespace pavaro::host
