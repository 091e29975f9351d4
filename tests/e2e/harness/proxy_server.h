// The HTTP proxy in front of the test origins, listening on 127.0.0.1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/harness/proxy_tunnel.h"

namespace pavaro::testing {

class ProxyServer {
 public:
  // Listens on a free port of 127.0.0.1, on the thread-default main context.
  static std::variant<std::unique_ptr<ProxyServer>, std::string> start(ProxyRoute route);
  ~ProxyServer();  // stops listening and ends the open tunnels
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  ProxyServer() = default;
  static gboolean on_incoming(GSocketService* service, GSocketConnection* connection,
                              GObject* source, gpointer self);

  std::shared_ptr<const ProxyRoute> route_;
  base::GRef<GCancellable> cancellable_;
  base::GRef<GSocketService> service_;
  std::uint16_t port_ = 0;
};

}  // namespace pavaro::testing
