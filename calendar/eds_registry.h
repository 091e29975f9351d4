// Whether Evolution Data Server is there to be used, asked of the session bus alone: the store
// is chosen by this before any of EDS's own libraries is loaded.
#pragma once

#include "base/result.h"

namespace pavaro::calendar::eds {

// Whether the source registry answers on the session bus, without starting a bus; the error
// says why not.
base::Result<base::Done> registry_answers();

}  // namespace pavaro::calendar::eds
