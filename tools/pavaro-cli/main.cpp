// pavaro-cli: the application's calendar bridge, access decisions and page access rule from
// the command line, for users and for diagnosis.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_info.h"
#include "base/translation.h"
#include "tools/pavaro-cli/cli_commands.h"
#include "tools/pavaro-cli/cli_usage.h"

namespace {

bool asks_for_help(std::string_view word) {
  return word == "--help" || word == "-h";
}

int print_version() {
  const std::string text = "pavaro-cli " + std::string(pavaro::base::build_info::version) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Messages only: numbers and texts the commands print keep one form whatever the locale.
  std::setlocale(LC_MESSAGES, "");
  pavaro::base::bind_translations();

  using pavaro::cli::usage_error;
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.empty()) return usage_error("");
  const std::string_view command = words.front();
  const pavaro::cli::Words rest(words.data() + 1, words.size() - 1);
  if (asks_for_help(command) || (command == "help" && rest.empty())) {
    pavaro::cli::print_help();
    return 0;
  }
  if (command == "--version") return print_version();
  if (command == "help") {
    if (rest.size() == 1 && pavaro::cli::print_command_help(rest[0])) return 0;
    return usage_error("");
  }
  if (rest.size() == 1 && asks_for_help(rest[0]) && pavaro::cli::print_command_help(command)) {
    return 0;
  }
  if (command == "call") return pavaro::cli::call_command(rest);
  if (command == "access") return pavaro::cli::access_command(rest);
  if (command == "acl") return pavaro::cli::acl_command(rest);
  if (command == "about") return pavaro::cli::about_command(rest);
  if (command == "store") return pavaro::cli::store_command(rest);
  return usage_error("");
}
