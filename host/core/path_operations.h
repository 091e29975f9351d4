// The paths family: well-known folders, POSIX path arithmetic and the programs shipped with the
// application. Platform-free.
#pragma once

#include <string>

#include "host/core/call_router.h"

namespace pavaro::host {

struct PathContext {
  std::string identifier;      // names the application's own folders
  std::string program_folder;  // where shipped programs live: <prefix>/libexec/<package>
};

// <prefix>/libexec/<package>, the prefix being the folder above the one that holds `executable`.
std::string program_folder_for(const std::string& executable, const std::string& package);

void add_path_operations(HostOperationTable& table, const PathContext& context);

}  // namespace pavaro::host
