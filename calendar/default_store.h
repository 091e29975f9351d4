// The store the application and the command-line tool use.
#pragma once

#include <cstdint>
#include <memory>

#include "calendar/privacy/access_prompter.h"
#include "calendar/store.h"
#include "calendar/store_choice.h"

namespace pavaro::calendar {

// How long the process that opens stores goes on: one that makes a single call keeps nothing in
// memory for later calls.
enum class StoreUse : std::uint8_t { long_running, one_call };

// An opener of the chosen store, whose access requests go to `prompter`. An EDS store that
// cannot be reached opens as none, so a call answers that there is no store.
StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter,
                                 const StoreChoice& choice, StoreUse use = StoreUse::long_running);
// The same for the store `choose_store` picks from the user's setting.
StoreOpener default_store_opener(std::shared_ptr<AccessPrompter> prompter,
                                 StoreUse use = StoreUse::long_running);

}  // namespace pavaro::calendar
