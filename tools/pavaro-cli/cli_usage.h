// What pavaro-cli and each of its commands say about their use: the whole help, one command's
// help, and the usage lines a wrong call gets.
#pragma once

#include <string_view>

namespace pavaro::cli {

// The whole help: every command, the options, where to read more.
void print_help();
// A command's help on standard output; false for a name that is no command.
bool print_command_help(std::string_view command);
// The command's usage lines on standard error (all commands' for ""); returns the exit code 2.
int usage_error(std::string_view command);

}  // namespace pavaro::cli
