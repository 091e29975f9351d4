// The subcommands of pavaro-cli. Each takes the words after its own name and returns the
// process exit code.
#pragma once

#include <span>
#include <string_view>

namespace pavaro::cli {

using Words = std::span<const std::string_view>;

int call_command(Words words);    // call OP [ARG]
int access_command(Words words);  // access show|grant|deny|reset [events|reminders]
int acl_command(Words words);     // acl COMMAND URL [WINDOW] | acl --list
int about_command(Words words);   // about
int store_command(Words words);   // store [use eds|vdir|automatic [FOLDER ...]]

}  // namespace pavaro::cli
