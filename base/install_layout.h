// Where the files installed with the program are. The program sits in <prefix>/bin and finds
// its other files from there, so a prefix moved as a whole keeps working.
#pragma once

#include <filesystem>

namespace pavaro::base {

// The running program's own file, as the kernel names it; empty when it cannot be read.
std::filesystem::path own_executable();

// `relative` under the prefix the running program was installed to (the folder above the
// program's own); empty when the program's place is unknown.
std::filesystem::path installed_path(const std::filesystem::path& relative);

// Whether the running program was built here and runs from the build tree, which keeps the
// files the build made in places of its own.
bool runs_from_build_tree();

// The folder of a file that comes with the program (a module it loads, say): the program's
// private library folder under its prefix when the file is there, so that a tree installed
// inside the build folder still uses its own copy; else, for a program running from its build
// tree, `build_folder`, where the build made it. Empty when the program's place is unknown.
std::filesystem::path own_library_folder(const std::filesystem::path& file_name,
                                         const std::filesystem::path& build_folder);

}  // namespace pavaro::base
