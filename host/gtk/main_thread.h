// Hands work to the thread that runs the GLib main loop; GTK and WebKit are touched only there.
#pragma once

#include <functional>

namespace pavaro::host::gtk {

// Runs `work` on the default main context: at once when called on its owner thread, else
// queued. Safe from any thread.
void run_on_main(std::function<void()> work);

}  // namespace pavaro::host::gtk
