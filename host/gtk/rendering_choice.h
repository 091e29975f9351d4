// How the window and the page are drawn. Without a GPU, OpenGL runs in software, which starts
// slower and takes far more memory than drawing on the CPU directly; so on such systems GTK
// draws with cairo and WebKit paints on the CPU without accelerated compositing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pavaro::host::gtk {

struct RenderingChoice {
  bool cpu_only = false;
  // The EGL driver files this process hid from itself, ':'-joined; empty when none were hidden.
  // The web processes still need them: see `hand_egl_to_web_processes`.
  std::string hidden_egl_vendors;
};

// Where libEGL looks for its driver files unless told otherwise.
const std::vector<std::filesystem::path>& default_egl_vendor_dirs();

// True when `dri` holds a GPU render node this process may open.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// The EGL driver files ("*.json") in `dirs`, in the order libEGL reads them, ':'-joined.
std::string egl_vendor_files(const std::vector<std::filesystem::path>& dirs);

// Looks at the system and sets the toolkits' environment to match. Settings the user made in
// the environment are kept. Call before GTK starts and before other threads run, as it changes
// the environment.
RenderingChoice choose_rendering(
    const std::filesystem::path& dri = "/dev/dri",
    const std::vector<std::filesystem::path>& egl_dirs = default_egl_vendor_dirs());

// Gives the EGL drivers hidden by `choose_rendering` back to the processes started from now on.
// Call right after the web context is made, before any page loads.
void hand_egl_to_web_processes(const RenderingChoice& choice);

}  // namespace pavaro::host::gtk
