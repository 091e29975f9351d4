// How the window and the page are drawn. Without a GPU, OpenGL runs in software, which starts
// slower and takes far more memory than drawing on the CPU directly; so on such systems GTK
// draws with cairo and WebKit paints on the CPU without accelerated compositing.
#pragma once

#include <filesystem>

namespace pavaro::host::gtk {

struct RenderingChoice {
  bool cpu_only = false;
};

// True when `dri` holds a GPU render node this process may open.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Looks at the system and sets the toolkits' environment to match. Settings the user made in
// the environment are kept. Call before GTK starts and before other threads run, as it changes
// the environment.
RenderingChoice choose_rendering(const std::filesystem::path& dri = "/dev/dri");

}  // namespace pavaro::host::gtk
