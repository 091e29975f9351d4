#include "calendar/default_store.h"

#include "calendar/memory_store.h"

namespace pavaro::calendar {

StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter) {
  return [prompter = std::move(prompter)]() -> std::unique_ptr<Store> {
    return std::make_unique<MemoryStore>(PrivacyGate(default_decisions_path(), prompter));
  };
}

}  // namespace pavaro::calendar
