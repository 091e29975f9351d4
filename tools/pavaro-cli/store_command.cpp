/*
 * Shows which calendar store is in use, or writes the setting that chooses one. For showing, the
 * choice is made from the setting file and the chosen store is then described collection by
 * collection. For choosing, the words become a StoreSetting that is written to the same file and
 * read back. Failures of the store or the file give exit code 1, wrong words give 2.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "calendar/store_choice.h"
#include "tools/pavaro-cli/cli_commands.h"
#include "tools/pavaro-cli/cli_usage.h"

namespace pavaro::cli {
namespace {

int usage_error() {
  return cli::usage_error("store");
}

void print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int show() {
  const calendar::StoreChoice choice = calendar::choose_store(calendar::default_setting_path());
  auto description = calendar::describe_store(choice);
  if (!description) {
    std::fputs(("pavaro-cli: store: " + description.error().text + "\n").c_str(), stderr);
    return 1;
  }
  print("store: " + description->store);
  print("where: " + description->where);
  print("why: " + choice.reason);
  for (const calendar::CollectionDescription& each : description->collections) {
    std::string line = each.kind + " \u201c" + each.name + "\u201d (" + each.id + "): ";
    // A collection with a problem gets one line with its text; the listing goes on and the exit
    // code stays 0.
    if (each.problem) {
      print(line + "cannot be read: " + *each.problem);
      continue;
    }
    line += "colour " + each.color.value_or("none") + ", ";
    line += each.read_only ? "read-only, " : "writable, ";
    // The kind decides the counts: a "calendar" shows events, a "reminder list" reminders, and a
    // "collection" both, as in "3 events, 1 reminder".
    if (each.kind != "reminder list") line += count(each.events, "event", "events");
    if (each.kind == "collection") line += ", ";
    if (each.kind != "calendar") line += count(each.reminders, "reminder", "reminders");
    print(line);
  }
  return 0;
}

// words starts after `use` and must hold at least one element, which store_command checks before
// the call.
int use(Words words) {
  calendar::StoreSetting setting;
  if (words[0] == "eds" && words.size() == 1) {
    setting.kind = calendar::StoreKind::eds;
  } else if (words[0] == "automatic" && words.size() == 1) {
    setting.kind = calendar::StoreKind::automatic;
  } else if (words[0] == "vdir" && words.size() <= 4) {
    setting.kind = calendar::StoreKind::vdir;
    if (words.size() >= 2) {
      std::error_code error;
      // Made absolute because later runs read the setting from other working directories: `cal`
      // given in /home/me is kept as /home/me/cal.
      setting.folder = std::filesystem::absolute(std::filesystem::path(words[1]), error);
      if (error) return usage_error();
    }
    // The names are taken by position: three words set only events, four set both.
    if (words.size() >= 3) setting.events = std::string(words[2]);
    if (words.size() == 4) setting.reminders = std::string(words[3]);
  } else {
    return usage_error();
  }
  const std::filesystem::path file = calendar::default_setting_path();
  if (const auto written = calendar::write_store_setting(file, setting); !written) {
    std::fputs(("pavaro-cli: store: " + written.error().text + "\n").c_str(), stderr);
    return 1;
  }
  // Read back, so that a name the setting cannot hold is said now, not at the next start.
  if (auto read = calendar::read_store_setting(file); !read) {
    std::fputs(("pavaro-cli: store: " + read.error().text + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int store_command(Words words) {
  if (words.empty()) return show();
  if (words[0] == "use" && words.size() >= 2) return use(words.subspan(1));
  return usage_error();
}

}  // namespace pavaro::cli
