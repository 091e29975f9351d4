#include "calendar/default_store.h"

#include "calendar/privacy/privacy_gate.h"
#include "calendar/vdir/vdir_store.h"

namespace pavaro::calendar {

StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter) {
  auto gate = std::make_shared<PrivacyGate>(default_decisions_path(), std::move(prompter));
  return [gate]() -> std::unique_ptr<Store> {
    return std::make_unique<vdir::VdirStore>(vdir::default_root(), gate);
  };
}

}  // namespace pavaro::calendar
