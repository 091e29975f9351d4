#include "calendar/default_store.h"

#include <glib.h>

#include <filesystem>
#include <mutex>

#include "calendar/eds_backend.h"
#include "calendar/privacy/privacy_gate.h"
#include "calendar/vdir/vdir_store.h"

namespace pavaro::calendar {

StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter,
                                 const StoreChoice& choice, StoreUse use) {
  auto gate = std::make_shared<PrivacyGate>(default_decisions_path(), std::move(prompter));
  if (choice.kind == StoreKind::eds) {
    return [gate]() -> std::unique_ptr<Store> {
      const auto backend = eds_backend();
      return backend ? (*backend)->open_store(gate) : nullptr;
    };
  }
  vdir::VdirDefaults defaults{choice.events, choice.reminders, choice.own_folder};
  // A store is opened for every call: only the first makes the folders, so that opening the
  // rest costs nothing on the file system. Each call still reads what it lists afresh.
  auto folders_made = std::make_shared<std::once_flag>();
  // Listings read only the files that changed since the last listing, of this process or of an
  // earlier one.
  const vdir::ListingCache cache{std::filesystem::path(g_get_user_cache_dir()),
                                 use == StoreUse::long_running};
  return [gate, root = choice.folder, defaults, folders_made, cache]() -> std::unique_ptr<Store> {
    std::call_once(*folders_made, [&] { vdir::make_store_folders(root, defaults); });
    return std::make_unique<vdir::VdirStore>(root, gate, defaults, vdir::StoreFolders::made, cache);
  };
}

StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter, StoreUse use) {
  return default_store_opener(std::move(prompter), choose_store(default_setting_path()), use);
}

}  // namespace pavaro::calendar
