/*
 * Gets the folder from `own_library_folder` and joins the same compile-time name to it, so
 * directory and file agree.
 */
#include "host/gtk/web_extension_location.h"

#include "base/install_layout.h"

namespace pavaro::host::gtk {

WebExtensionLocation web_extension_location() {
  const std::filesystem::path directory =
      base::own_library_folder(PAVARO_WEB_EXTENSION_NAME, PAVARO_WEB_EXTENSION_DIR);
  return {directory.string(), (directory / PAVARO_WEB_EXTENSION_NAME).string()};
}

}  // namespace pavaro::host::gtk
