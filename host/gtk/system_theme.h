// Keeps the application's light or dark appearance in step with the desktop's colour-scheme
// preference, which the desktop publishes through its settings portal.
#pragma once

namespace pavaro::host::gtk {

// Reads the preference once and follows its changes; without a portal nothing changes and GTK's
// own theme settings apply.
void follow_system_colour_scheme();

}  // namespace pavaro::host::gtk
