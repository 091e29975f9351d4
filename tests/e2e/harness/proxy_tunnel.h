// One client connection of the test proxy, from its request head to the spliced streams.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pavaro::testing {

// Where the proxy leads the hosts it knows; any other host is refused.
struct ProxyRoute {
  std::vector<std::string> hosts;
  std::uint16_t tls_port = 0;
  std::uint16_t plain_port = 0;
};

// Reads the request head from client and serves it: CONNECT host:port becomes a tunnel to
// the TLS or the plain listener (whichever the client's first bytes call for), an
// absolute-form http request goes on to the plain listener with its head unchanged.
// Runs on the thread-default main context until either side closes or cancellable fires.
void open_tunnel(GSocketConnection* client, std::shared_ptr<const ProxyRoute> route,
                 GCancellable* cancellable);

}  // namespace pavaro::testing
