#include "host/gtk/rendering_choice.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace pavaro::host::gtk {
namespace {

constexpr const char* egl_vendor_files_variable = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* egl_vendor_dirs_variable = "__EGL_VENDOR_LIBRARY_DIRS";

void set_unless_user_set(const char* name, const char* value) {
  g_setenv(name, value, FALSE);
}

// Drawing on the CPU, this process has no use for OpenGL; yet WebKit opens an EGL display here
// when the web context is made, and with no GPU that loads the software driver and LLVM, about
// 100 ms of start-up and 20 MiB. With no driver files to read, libEGL loads nothing, and WebKit
// hands the page's pixels over in shared memory, as CPU painting produces them anyway. Only when
// GTK is sure to draw with cairo, and the user has not chosen drivers of their own.
std::string hide_egl_from_this_process(const std::vector<std::filesystem::path>& egl_dirs) {
  const char* renderer = g_getenv("GSK_RENDERER");
  if (renderer == nullptr || std::string_view(renderer) != "cairo") return {};
  if (g_getenv(egl_vendor_files_variable) != nullptr) return {};
  if (g_getenv(egl_vendor_dirs_variable) != nullptr) return {};
  std::string vendors = egl_vendor_files(egl_dirs);
  if (vendors.empty()) return {};
  g_setenv(egl_vendor_files_variable, "", TRUE);
  return vendors;
}

}  // namespace

const std::vector<std::filesystem::path>& default_egl_vendor_dirs() {
  static const std::vector<std::filesystem::path> dirs{"/etc/glvnd/egl_vendor.d",
                                                       "/usr/share/glvnd/egl_vendor.d"};
  return dirs;
}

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

std::string egl_vendor_files(const std::vector<std::filesystem::path>& dirs) {
  std::string joined;
  for (const auto& dir : dirs) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end;
         entry.increment(error)) {
      if (entry->path().extension() == ".json" && entry->is_regular_file(error)) {
        files.push_back(entry->path().string());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      if (!joined.empty()) joined += ':';
      joined += file;
    }
  }
  return joined;
}

RenderingChoice choose_rendering(const std::filesystem::path& dri,
                                 const std::vector<std::filesystem::path>& egl_dirs) {
  if (has_gpu_render_node(dri)) return {};
  // GTK: the cairo renderer, and no OpenGL set-up at start-up at all.
  set_unless_user_set("GSK_RENDERER", "cairo");
  set_unless_user_set("GDK_DEBUG", "gl-disable");
  // WebKit's web process reads this when it starts: paint with Skia on the CPU.
  set_unless_user_set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  return {.cpu_only = true, .hidden_egl_vendors = hide_egl_from_this_process(egl_dirs)};
}

void hand_egl_to_web_processes(const RenderingChoice& choice) {
  if (choice.hidden_egl_vendors.empty()) return;
  // The web process cannot paint without an EGL display. libEGL reads its list once, so this
  // process keeps the empty one it read while the web context was made; processes started from
  // now on read this one.
  // Other threads run by now. The variable exists, so glibc replaces its value with a single
  // pointer store and never frees the old text: a reader on another thread sees either value.
  setenv(egl_vendor_files_variable, choice.hidden_egl_vendors.c_str(), 1);
}

}  // namespace pavaro::host::gtk
