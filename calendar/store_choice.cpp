/*
 * Decides which calendar store to use and records why. choose_store starts from the setting file,
 * lets a kind forced by the caller replace the setting's, and asks the session bus only when the
 * kind is still automatic. The StoreChoice it returns is then put into words by describe and used
 * by describe_store to list the collections. An unusable setting does not stop the choice:
 * defaults take its place and the fault is added to the reason. Reading and writing the setting
 * must agree on the member names and the words for each kind.
 */
#include "calendar/store_choice.h"

#include <glib.h>

#include <cerrno>
#include <cstring>

#include "base/json_reader.h"
#include "calendar/durable_file.h"
#include "calendar/eds_backend.h"
#include "calendar/eds_registry.h"
#include "calendar/vdir/vdir_store.h"

namespace pavaro::calendar {
namespace {

// Nothing comes back both for a member that is absent or null, which is allowed, and for one that
// is empty or not a string. Only the second case sets `problem`, so the caller must check it
// before trusting the result.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key,
                                       std::string& problem) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string() || found->get_ref<const std::string&>().empty()) {
    problem = std::string("\u201c") + key + "\u201d must be a text";
    return std::nullopt;
  }
  return found->get<std::string>();
}

// A collection name: one folder name inside the store's folder.
bool collection_name(const std::string& name) {
  // The name has to stay a single step below the store's folder: ".." or "a/b" would lead
  // elsewhere, and a zero byte would end the path early in system calls. Empty names were already
  // turned down by text_member.
  return name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path default_setting_path() {
  return std::filesystem::path(g_get_user_config_dir()) / "pavaro" / "store.json";
}

base::Result<StoreSetting> read_store_setting(const std::filesystem::path& file) {
  const auto text = read_whole_file(file);
  if (!text) {
    // A file that does not exist simply means the default setting; any other failure to read is an
    // error.
    if (text.error().code == ENOENT) return StoreSetting{};
    return base::error(file.string() + ": " + text.error().text);
  }
  if (text->size() > largest_setting_file) return base::error(file.string() + ": too long");
  auto json = base::read_json(*text);
  if (!json) return base::error(file.string() + ": " + json.error().text);
  if (!json->is_object()) return base::error(file.string() + ": not a JSON object");
  StoreSetting setting;
  // Checking goes on after a fault and a later one overwrites the text, so the error names the
  // last: with "store" as "abc" and "folder" as "x", it speaks of the folder.
  std::string problem;
  const auto kind = text_member(*json, "store", problem);
  // A "store" of the wrong type also lands here as automatic, but `problem` is set by then and the
  // read fails at the end.
  if (!kind || *kind == "automatic") {
    setting.kind = StoreKind::automatic;
  } else if (*kind == "eds") {
    setting.kind = StoreKind::eds;
  } else if (*kind == "vdir") {
    setting.kind = StoreKind::vdir;
  } else {
    problem =
        "\u201cstore\u201d must be \u201ceds\u201d, \u201cvdir\u201d or \u201cautomatic\u201d";
  }
  if (auto folder = text_member(*json, "folder", problem)) {
    if (!std::filesystem::path(*folder).is_absolute()) {
      problem = "\u201cfolder\u201d must be an absolute path";
    }
    setting.folder = std::filesystem::path(*folder);
  }
  setting.events = text_member(*json, "events", problem);
  setting.reminders = text_member(*json, "reminders", problem);
  for (const auto* name : {&setting.events, &setting.reminders}) {
    if (*name && !collection_name(**name)) problem = "a collection is named by its folder's name";
  }
  if (!problem.empty()) return base::error(file.string() + ": " + problem);
  return setting;
}

base::Result<base::Done> write_store_setting(const std::filesystem::path& file,
                                             const StoreSetting& setting) {
  nlohmann::json json = nlohmann::json::object();
  // These are the words read_store_setting accepts. Optional members without a value are left out
  // below, which reads back as nothing.
  json["store"] = setting.kind == StoreKind::eds    ? "eds"
                  : setting.kind == StoreKind::vdir ? "vdir"
                                                    : "automatic";
  if (setting.folder) json["folder"] = setting.folder->string();
  if (setting.events) json["events"] = *setting.events;
  if (setting.reminders) json["reminders"] = *setting.reminders;
  if (auto made = make_private_folders(file.parent_path()); !made) {
    return base::Error{file.parent_path().string() + ": " + made.error().text, made.error().code};
  }
  if (auto written = write_file_durably(file.parent_path(), file.filename().string(),
                                        base::write_json(json) + "\n");
      !written) {
    return base::Error{file.string() + ": " + written.error().text, written.error().code};
  }
  return base::Done{};
}

StoreChoice choose_store(const std::filesystem::path& setting_file,
                         std::optional<StoreKind> forced) {
  StoreChoice choice;
  auto read = read_store_setting(setting_file);
  StoreSetting setting;
  std::string note;
  if (read) {
    setting = *read;
  } else {
    // `setting` keeps its defaults here, so a folder or collection name in a faulty file is not
    // used either.
    note = " (the setting was not used: " + read.error().text + ")";
  }
  std::string asked_by = "the setting asks for it";
  // Forcing automatic changes nothing, so the setting's own kind stands. Forcing vdir replaces the
  // kind alone: a setting of eds with folder /a then gives vdir in /a.
  if (forced && *forced != StoreKind::automatic) {
    setting.kind = *forced;
    asked_by = "it was asked for at start";
  }
  // Captures `setting` and `note` by reference, so it sees the forced kind's changes and must run
  // after the setting is final. own_folder tells the default root from a folder the setting names.
  auto use_vdir = [&](std::string reason) {
    choice.kind = StoreKind::vdir;
    choice.own_folder = !setting.folder;
    choice.folder = setting.folder.value_or(vdir::default_root());
    choice.events = setting.events;
    choice.reminders = setting.reminders;
    choice.reason = std::move(reason) + note;
  };
  switch (setting.kind) {
    case StoreKind::eds:
      // An explicit choice of EDS is taken without asking the bus, so it does not fall back to
      // vdir when the registry is silent.
      choice.kind = StoreKind::eds;
      choice.reason = asked_by + note;
      return choice;
    case StoreKind::vdir:
      use_vdir(asked_by);
      return choice;
    case StoreKind::automatic:
      break;
  }
  // Only the automatic kind gets this far; a registry that does not answer leads to vdir, with its
  // error text as the reason.
  if (auto answers = eds::registry_answers(); !answers) {
    use_vdir("Evolution Data Server does not answer: " + answers.error().text);
    return choice;
  }
  choice.kind = StoreKind::eds;
  choice.reason = "its source registry answers on the session bus" + note;
  return choice;
}

std::string describe(const StoreChoice& choice) {
  if (choice.kind == StoreKind::eds) {
    return "calendar store: Evolution Data Server, because " + choice.reason;
  }
  return "calendar store: vdir in " + choice.folder.string() + ", because " + choice.reason;
}

base::Result<StoreDescription> describe_store(const StoreChoice& choice) {
  StoreDescription description;
  if (choice.kind == StoreKind::vdir) {
    description.store = "vdir";
    description.where = choice.folder.string();
    // The summaries are a temporary list owned by this loop, so their strings can be moved out
    // instead of copied.
    for (vdir::CollectionSummary& summary : vdir::summarize_collections(choice.folder)) {
      CollectionDescription collection;
      collection.kind = "collection";
      collection.id = std::move(summary.name);
      collection.name = std::move(summary.display_name);
      collection.color = std::move(summary.color);
      collection.read_only = summary.read_only;
      collection.events = summary.events;
      collection.reminders = summary.reminders;
      description.collections.push_back(std::move(collection));
    }
    return description;
  }
  // For EDS the choice holds no folder or collections, so the backend describes itself; failing to
  // get one is an error, not a switch to vdir.
  const auto backend = eds_backend();
  if (!backend) return base::error("Evolution Data Server cannot be used: " + backend.error().text);
  return (*backend)->describe_store();
}

}  // namespace pavaro::calendar
