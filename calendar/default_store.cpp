#include "calendar/default_store.h"

namespace pavaro::calendar {

StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> /*prompter*/) {
  return [] { return std::unique_ptr<Store>(); };
}

}  // namespace pavaro::calendar
