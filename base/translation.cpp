/*
 * Sets up gettext for the program; when its place is unknown, the domain keeps gettext's default
 * catalog folder.
 */
#include "base/translation.h"

#include <string>

#include "base/build_info.h"
#include "base/install_layout.h"

namespace pavaro::base {

void bind_translations() {
  const auto folder = installed_path(std::string(build_info::installed_localedir));
  if (!folder.empty()) ::bindtextdomain(text_domain, folder.c_str());
  ::bind_textdomain_codeset(text_domain, "UTF-8");
  ::textdomain(text_domain);
}

}  // namespace pavaro::base
