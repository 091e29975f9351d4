#include "host/gtk/web_extension_location.h"

#include <system_error>

#include "base/build_info.h"
#include "base/install_layout.h"

namespace pavaro::host::gtk {

WebExtensionLocation web_extension_location() {
  // An installed tree (staged or moved ones too) is preferred when it is complete, so that a
  // tree installed inside the build folder still uses its own copy.
  std::error_code error;
  std::filesystem::path directory =
      base::installed_path(std::string(base::build_info::installed_pkglibdir));
  const bool installed = !directory.empty() && std::filesystem::is_regular_file(
                                                   directory / PAVARO_WEB_EXTENSION_NAME, error);
  if (!installed && base::runs_from_build_tree()) directory = PAVARO_WEB_EXTENSION_DIR;
  return {directory.string(), (directory / PAVARO_WEB_EXTENSION_NAME).string()};
}

}  // namespace pavaro::host::gtk
