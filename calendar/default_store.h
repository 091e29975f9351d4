// The store the application and the command-line tool use.
#pragma once

#include <memory>

#include "calendar/privacy/access_prompter.h"
#include "calendar/store.h"

namespace pavaro::calendar {

// An opener of the user's store, whose access requests go to `prompter`.
StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter);

}  // namespace pavaro::calendar
