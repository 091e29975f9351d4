// Which store the application uses: Evolution Data Server when its source registry answers on
// the session bus, else the vdir store; a setting in $XDG_CONFIG_HOME/pavaro/store.json can
// force either, and name the vdir folder and the collections new events and reminders go to
// (so that a sync tool's tree can be used as it is):
//
//   {"store": "eds" | "vdir" | "automatic", "folder": "/path", "events": "work",
//    "reminders": "tasks"}
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "calendar/store.h"

namespace pavaro::calendar {

enum class StoreKind : std::uint8_t { automatic, eds, vdir };

struct StoreSetting {
  StoreKind kind = StoreKind::automatic;
  std::optional<std::filesystem::path> folder;  // vdir only; none: the store's own folder
  std::optional<std::string> events;            // vdir collection for new events
  std::optional<std::string> reminders;         // vdir collection for new reminders
};

// The setting file is read with the strict reader and at most this long.
inline constexpr std::size_t largest_setting_file = std::size_t{64} * 1024;

std::filesystem::path default_setting_path();  // $XDG_CONFIG_HOME/pavaro/store.json

// The setting; automatic when the file is missing; an error saying what is wrong otherwise.
base::Result<StoreSetting> read_store_setting(const std::filesystem::path& file);
base::Result<base::Done> write_store_setting(const std::filesystem::path& file,
                                             const StoreSetting& setting);

// The store chosen for this process.
struct StoreChoice {
  StoreKind kind = StoreKind::vdir;  // eds or vdir
  std::filesystem::path folder;      // vdir: the root of the collections
  std::optional<std::string> events;
  std::optional<std::string> reminders;
  bool own_folder = true;  // vdir: our own folder, where our collections may be made
  std::string reason;      // why this store, for the log
};

// Decides from the setting and whether EDS answers. A setting that cannot be read counts as
// automatic, and the reason says so.
// `forced` overrides the setting's kind (the test host runs on the store it is told).
StoreChoice choose_store(const std::filesystem::path& setting_file,
                         std::optional<StoreKind> forced = std::nullopt);

// One line for the log: which store, where, and why.
std::string describe(const StoreChoice& choice);

// What `pavaro-cli store` shows: the store, where it is, and its collections.
struct CollectionDescription {
  std::string kind;  // "calendar", "reminder list", or "collection" (vdir: either)
  std::string id;    // what identifiers and the setting name it by
  std::string name;
  std::optional<std::string> color;
  bool read_only = false;
  std::size_t events = 0;
  std::size_t reminders = 0;
  std::optional<std::string> problem;  // why it could not be read, if so
};
struct StoreDescription {
  std::string store;  // "Evolution Data Server" or "vdir"
  std::string where;
  std::vector<CollectionDescription> collections;
};
base::Result<StoreDescription> describe_store(const StoreChoice& choice);

}  // namespace pavaro::calendar
