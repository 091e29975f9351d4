// The windows' default icon, taken from the icon theme.
#pragma once

#include "host/core/host_config.h"

namespace pavaro::host::gtk {

// GTK 4 takes window icons from the icon theme only. The program's own copies are looked up
// there too, so that a program that is not installed has its icon without writing a file.
// Call once GTK has a display.
void use_default_icon(const WindowIcon& icon);

}  // namespace pavaro::host::gtk
