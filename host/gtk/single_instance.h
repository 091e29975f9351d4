// One instance of the application a user session: a second launch hands over to the running
// one (GApplication's uniqueness on the session bus), unless the caller opts out.
#pragma once

#include <gio/gio.h>

#include <string>

namespace pavaro::host::gtk {

// The application flags: unique on the session bus, or not unique at all.
GApplicationFlags instance_flags(bool single_instance);

// Whether an instance of the application owns its name on the session bus already. Without a
// bus there is none.
bool instance_running(const std::string& identifier);

}  // namespace pavaro::host::gtk
