// The store the application and the command-line tool use.
#pragma once

#include <memory>

#include "calendar/privacy/access_prompter.h"
#include "calendar/store.h"
#include "calendar/store_choice.h"

namespace pavaro::calendar {

// An opener of the chosen store, whose access requests go to `prompter`. An EDS store that
// cannot be reached opens as none, so a call answers that there is no store.
StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter,
                                 const StoreChoice& choice);
// The same for the store `choose_store` picks from the user's setting.
StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter);

}  // namespace pavaro::calendar
