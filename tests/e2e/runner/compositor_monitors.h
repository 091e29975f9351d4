// The monitors as GNOME's compositor itself describes them (org.gnome.Mutter.DisplayConfig), in
// the form the page's window operations answer: the Wayland counterpart of xrandr.
#pragma once

#include <nlohmann/json.hpp>

namespace pavaro::testing {

// `[{name, position, size, scaleFactor, workArea}]`, one for each logical monitor, in physical
// pixels; the work area is the whole monitor, as Wayland tells a client nothing narrower. An
// empty array when the compositor cannot be asked.
nlohmann::json compositor_monitors();

}  // namespace pavaro::testing
