#include "calendar/eds_backend.h"

#include <dlfcn.h>
#include <glib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "base/build_info.h"
#include "base/install_layout.h"

namespace pavaro::calendar {
namespace {

// Only the program's own copy is ever loaded: no search path, no setting, no variable names it.
std::filesystem::path module_path() {
  std::error_code error;
  std::filesystem::path installed =
      base::installed_path(std::string(base::build_info::installed_pkglibdir)) /
      PAVARO_EDS_MODULE_NAME;
  if (!installed.parent_path().empty() && std::filesystem::is_regular_file(installed, error)) {
    return installed;
  }
  if (base::runs_from_build_tree()) {
    return std::filesystem::path(PAVARO_EDS_MODULE_DIR) / PAVARO_EDS_MODULE_NAME;
  }
  return installed;
}

base::Result<const EdsBackend*> load() {
  const std::filesystem::path path = module_path();
  // Never unloaded: stores and their threads live as long as the process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return base::error("its module cannot be loaded: " + std::string(why ? why : path.string()));
  }
  using Entry = const EdsBackend* (*)();
  auto* entry = reinterpret_cast<Entry>(dlsym(module, eds_backend_entry));
  const EdsBackend* backend = entry ? entry() : nullptr;
  if (backend == nullptr || backend->interface_version != eds_backend_interface_version) {
    return base::error("its module " + path.string() + " belongs to another version");
  }
  return backend;
}

}  // namespace

base::Result<const EdsBackend*> eds_backend() {
  static std::once_flag once;
  static base::Result<const EdsBackend*> loaded = base::error("not loaded");
  std::call_once(once, [] {
    loaded = load();
    if (!loaded) {
      g_warning("Evolution Data Server cannot be used: %s", loaded.error().text.c_str());
    }
  });
  return loaded;
}

}  // namespace pavaro::calendar
