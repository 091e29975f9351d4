// The application's icons compiled into the program as resources, at every size of the icon
// theme, for a program that runs where no icon is installed (the build tree, a moved copy).
#pragma once

namespace pavaro::app {

// Makes the icons available under window_icon_resource_path; once per process.
void register_icon_resource();

}  // namespace pavaro::app
