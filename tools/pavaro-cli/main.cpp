// pavaro-cli: the application's calendar bridge, access decisions and page access rule from
// the command line, for users and for diagnosis.
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/pavaro-cli/cli_commands.h"

namespace {

constexpr std::string_view usage =
    "usage: pavaro-cli call OP [ARG]\n"
    "       pavaro-cli access show|grant|deny|reset [events|reminders]\n"
    "       pavaro-cli acl COMMAND URL [WINDOW]\n"
    "       pavaro-cli acl --list\n"
    "       pavaro-cli about\n"
    "       pavaro-cli store [use eds|vdir|automatic [FOLDER]]\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::fputs(usage.data(), stderr);
    return 2;
  }
  const std::string_view command = words.front();
  const pavaro::cli::Words rest(words.data() + 1, words.size() - 1);
  if (command == "call") return pavaro::cli::call_command(rest);
  if (command == "access") return pavaro::cli::access_command(rest);
  if (command == "acl") return pavaro::cli::acl_command(rest);
  if (command == "about") return pavaro::cli::about_command(rest);
  if (command == "store") return pavaro::cli::store_command(rest);
  std::fputs(usage.data(), stderr);
  return 2;
}
