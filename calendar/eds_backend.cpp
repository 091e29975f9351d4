#include "calendar/eds_backend.h"

#include <dlfcn.h>
#include <glib.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "base/install_layout.h"

namespace pavaro::calendar {
namespace {

base::Result<const EdsBackend*> load() {
  // Only the program's own copy is ever loaded: no search path, no setting, no variable names it.
  // A name without a folder would send dlopen searching, so none is given.
  const std::filesystem::path folder =
      base::own_library_folder(PAVARO_EDS_MODULE_NAME, PAVARO_EDS_MODULE_DIR);
  if (!folder.is_absolute()) return base::error("the program cannot tell where it is installed");
  const std::filesystem::path path = folder / PAVARO_EDS_MODULE_NAME;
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
