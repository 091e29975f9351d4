/*
 * Accepts connections on a free loopback port and hands each one to open_tunnel, together with the
 * route and a cancellable that the tunnels share.
 */
#include "tests/e2e/harness/proxy_server.h"

namespace pavaro::testing {

std::variant<std::unique_ptr<ProxyServer>, std::string> ProxyServer::start(ProxyRoute route) {
  std::unique_ptr<ProxyServer> self(new ProxyServer());
  // Shared and constant, so a tunnel that is still winding down can keep the route after the
  // ProxyServer is gone.
  self->route_ = std::make_shared<const ProxyRoute>(std::move(route));
  self->cancellable_.reset(g_cancellable_new());
  self->service_.reset(g_socket_service_new());

  const base::GRef<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  const base::GRef<GSocketAddress> wanted(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* effective_out = nullptr;
  GErrorSlot error;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(self->service_.get()), wanted.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                     &effective_out, error.out())) {
    return "cannot start the test proxy: " + error.message();
  }
  const base::GRef<GSocketAddress> effective(effective_out);
  self->port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective.get()));

  g_signal_connect(self->service_.get(), "incoming", G_CALLBACK(&ProxyServer::on_incoming),
                   self.get());
  g_socket_service_start(self->service_.get());
  return self;
}

ProxyServer::~ProxyServer() {
  // The handler holds a raw pointer to this object, so it is disconnected before anything else is
  // taken down.
  g_signal_handlers_disconnect_by_data(service_.get(), this);
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  // Pending tunnel operations now finish with an error, and their callbacks drop the tunnels when
  // the main context next runs them.
  g_cancellable_cancel(cancellable_.get());
}

gboolean ProxyServer::on_incoming(GSocketService* /*service*/, GSocketConnection* connection,
                                  GObject* /*source*/, gpointer self) {
  auto* proxy = static_cast<ProxyServer*>(self);
  open_tunnel(connection, proxy->route_, proxy->cancellable_.get());
  return TRUE;
}

}  // namespace pavaro::testing
