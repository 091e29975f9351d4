// The two web origins the application knows, both https on the default port: the product
// origin, which the window opens and the access rule admits, and the secondary origin, which
// the built-in page redirects to and which is admitted nowhere.
#pragma once

#include <string>

namespace pavaro::config {

struct OriginSettings {
  std::string product_host;
  std::string secondary_host;
};

// The hosts chosen when the program was built (PAVARO_PRODUCT_HOST, PAVARO_SECONDARY_HOST).
OriginSettings shipped_origins();

}  // namespace pavaro::config
