#include "desktop/src/apple/bridge.h"

namespace pavaro::bridge {

Reply dispatch(std::string_view /*op*/, std::string_view /*arg*/, const BridgeSettings& /*settings*/) {
  return Reply::failure("Unknown request");
}

}  // namespace pavaro::bridge
