/*
 * Forwards to a registration function with C linkage, declared by hand.
 */
#include "desktop/src/lib/icon_resource.h"

extern "C" void pavaro_icons_register_resource(void);

namespace pavaro::app {

void register_icon_resource() {
  pavaro_icons_register_resource();
}

}  // namespace pavaro::app
