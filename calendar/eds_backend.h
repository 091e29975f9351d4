// The Evolution Data Server back-end, kept in a module of its own and loaded only when that
// store is chosen: EDS's libraries are some forty, and a process on the vdir store (every
// pavaro-cli call, say) would otherwise load and relocate them all before doing anything.
#pragma once

#include <memory>

#include "base/result.h"
#include "calendar/privacy/privacy_gate.h"
#include "calendar/store.h"
#include "calendar/store_choice.h"

namespace pavaro::calendar {

// What the module gives. The module is built with the program, from the same sources, and is
// refused unless it was made for the same interface.
struct EdsBackend {
  int interface_version;
  // A store on the process's one connection to EDS; none when EDS does not answer.
  std::unique_ptr<Store> (*open_store)(std::shared_ptr<PrivacyGate> gate);
  // What `pavaro-cli store` shows of EDS's calendars and task lists.
  base::Result<StoreDescription> (*describe_store)();
};

inline constexpr int eds_backend_interface_version = 1;
// The function the module exports, which gives its EdsBackend.
inline constexpr const char* eds_backend_entry = "pavaro_eds_backend";

// The back-end, loaded on first use from the program's own files (the installed module next to
// the web process extension, or the build tree's); the error says why it cannot be used.
base::Result<const EdsBackend*> eds_backend();

}  // namespace pavaro::calendar
