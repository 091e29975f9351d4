#include "host/gtk/rendering_choice.h"

#include <glib.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

namespace pavaro::host::gtk {
namespace {

void set_unless_user_set(const char* name, const char* value) {
  g_setenv(name, value, FALSE);
}

}  // namespace

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (std::string_view(name).starts_with("renderD") &&
        access(entry->path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

RenderingChoice choose_rendering(const std::filesystem::path& dri) {
  if (has_gpu_render_node(dri)) return {};
  // GTK: the cairo renderer, and no OpenGL set-up at start-up at all.
  set_unless_user_set("GSK_RENDERER", "cairo");
  set_unless_user_set("GDK_DEBUG", "gl-disable");
  // WebKit's web process reads this when it starts: paint with Skia on the CPU.
  set_unless_user_set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  return {.cpu_only = true};
}

}  // namespace pavaro::host::gtk
