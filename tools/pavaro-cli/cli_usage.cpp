/*
 * Builds the help and usage texts of pavaro-cli from one table with an entry per command. Help
 * that was asked for goes to standard output; the usage lines for a wrong call go to standard
 * error and come with exit code 2. Both look a name up in the same way, and an unknown one makes
 * the command help print nothing but the usage error list all commands. Texts are translated when
 * printed, so the translations must be bound before.
 */
#include "tools/pavaro-cli/cli_usage.h"

#include <cstdio>
#include <string>

#include "base/translation.h"

namespace pavaro::cli {
namespace {

// usage must start with "usage:" and end in a line feed, since usage_error may replace its first
// six characters and prints the rest unchanged.
struct CommandHelp {
  std::string_view name;
  const char* usage;     // "usage: pavaro-cli NAME ..." lines; not translated (scripts read them)
  const char* synopsis;  // the usage in one line, for the whole help
  const char* summary;   // one line for the whole help
  const char* description;  // the command's own help below its usage
};

// N_ only marks a text for translation; the table is constexpr, so the lookup with _ happens where
// the text is printed.
constexpr CommandHelp commands[] = {
    {"call", "usage: pavaro-cli call OP [ARG]\n", "call OP [ARG]",
     N_("one call of the calendar bridge"),
     N_("Runs one `apple` operation OP with the JSON argument ARG (default {}) as the window\n"
        "would: the success text on standard output (exit 0), the error text on standard error\n"
        "(exit 1). Operations: access, events, add_event, del_event, reminders, add_rem,\n"
        "set_rem, del_rem. The access question is asked on the terminal; without one it is\n"
        "answered \"not now\".\n")},
    {"access", "usage: pavaro-cli access show|grant|deny|reset [events|reminders]\n",
     "access show|grant|deny|reset [events|reminders]", N_("the remembered access decisions"),
     N_("Shows, grants, denies or forgets the access decision for events, reminders or both.\n"
        "The decisions live in $XDG_CONFIG_HOME/pavaro/access.json.\n")},
    {"acl",
     "usage: pavaro-cli acl COMMAND URL [WINDOW]\n"
     "       pavaro-cli acl --list\n",
     "acl COMMAND URL [WINDOW] | acl --list", N_("the page access check"),
     N_("Runs the window's access check for a page at URL calling COMMAND in WINDOW (default\n"
        "main): \"admitted\" (exit 0) or the refusal the page would get (exit 1). With --list,\n"
        "prints every granted command name, one a line.\n")},
    {"about", "usage: pavaro-cli about\n", "about", N_("identity and origins"),
     N_("Prints the application's identity, web origins, window and number of granted\n"
        "commands as key: value lines.\n")},
    {"store",
     "usage: pavaro-cli store\n"
     "       pavaro-cli store use eds|automatic\n"
     "       pavaro-cli store use vdir [FOLDER [EVENT-COLLECTION [REMINDER-COLLECTION]]]\n",
     "store [use eds|vdir|automatic [FOLDER ...]]", N_("the calendar store in use"),
     N_("Without arguments, shows the calendar store in use, where it is, why, and its\n"
        "collections. With use, chooses the store the application opens from now on.\n")},
};

// No entry has an empty name, so "" gives null too, which is how usage_error("") comes to list
// every command.
const CommandHelp* find(std::string_view name) {
  for (const auto& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void print_help() {
  std::string text = _("Usage: pavaro-cli COMMAND [ARGUMENT...]\n");
  text +=
      _("The Pavaro desktop application's calendar bridge, access decisions and page access\n"
        "check from the command line; it runs the very code the window runs.\n");
  text += "\n";
  text += _("Commands:\n");
  // The summary in a column of its own (on a line of its own below a long synopsis), as
  // help2man reads option lists.
  constexpr std::size_t column = 26;
  for (const auto& command : commands) {
    std::string line = "  " + std::string(command.synopsis);
    // Keeps at least two spaces before the summary. "  about" has 7 characters and 7 + 2 fits into
    // 26, so it is padded to 26. The acl line has 39, and 41 is too wide, so its summary goes on
    // the next line behind 26 spaces.
    if (line.size() + 2 <= column) {
      line.resize(column, ' ');
    } else {
      line += "\n" + std::string(column, ' ');
    }
    text += line + _(command.summary) + "\n";
  }
  text += "\n";
  text += _("Options:\n");
  text += _("  -h, --help              show this help and exit\n");
  text += _("      --version           show the version and exit\n");
  text += "\n";
  text += _("A command's own help: pavaro-cli help COMMAND, or pavaro-cli COMMAND --help.\n");
  text += _("Exit status: 0 on success, 1 when the command fails, 2 for a wrong call.\n");
  out(text);
}

bool print_command_help(std::string_view name) {
  const CommandHelp* command = find(name);
  // Nothing has been printed at this point, so main can still answer an unknown name with the
  // usage lines.
  if (!command) return false;
  out(std::string(command->usage) + "\n" + _(command->description));
  return true;
}

int usage_error(std::string_view name) {
  if (const CommandHelp* command = find(name)) {
    std::fputs(command->usage, stderr);
  } else {
    for (const auto& each : commands) {
      std::string_view usage = each.usage;
      // One list: the first line keeps "usage:", the others are indented under it.
      std::string lines(usage);
      // "usage:" has six characters and six spaces take its place, so the program names line up.
      // Further lines of an entry already bring their own indent. The address comparison works
      // only while each is a reference into the table, not a copy.
      if (&each != &commands[0]) lines.replace(0, 6, "      ");
      std::fputs(lines.c_str(), stderr);
    }
  }
  return 2;
}

}  // namespace pavaro::cli
