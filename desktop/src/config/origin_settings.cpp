/*
 * Wraps the two build-time host macros, product first, as strings.
 */
#include "desktop/src/config/origin_settings.h"

namespace pavaro::config {

OriginSettings shipped_origins() {
  return OriginSettings{PAVARO_PRODUCT_HOST, PAVARO_SECONDARY_HOST};
}

}  // namespace pavaro::config
