// Where WebKit loads our web process extension from: the build tree's folder for a program run
// from the build tree, else the folder installed beside the program.
#pragma once

#include <string>

namespace pavaro::host::gtk {

struct WebExtensionLocation {
  std::string directory;
  std::string file;  // the extension itself, inside `directory`
};

WebExtensionLocation web_extension_location();

}  // namespace pavaro::host::gtk
