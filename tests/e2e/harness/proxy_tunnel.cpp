/*
 * Carries a client connection through an HTTP proxy exchange as a chain of asynchronous GLib
 * steps. The request head is read line by line and serve_head checks its host against the route. A
 * CONNECT is acknowledged and the client's first byte then picks the TLS or the plain listener; an
 * absolute http request has its head replayed to the plain one. on_upstream sends on whatever was
 * read ahead, and splice joins the two connections. A Tunnel holds all the state and travels from
 * step to step as the callback's user data.
 */
#include "tests/e2e/harness/proxy_tunnel.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

namespace {

constexpr std::size_t max_head_bytes = std::size_t{64} * 1024;
constexpr char tls_handshake_record = 0x16;

// Has one owner at a time: a running step, or the pending operation it was released into.
// Destroying it closes the client and, if there is one, the upstream connection.
struct Tunnel {
  Tunnel(GSocketConnection* connection, std::shared_ptr<const ProxyRoute> proxy_route,
         GCancellable* cancel)
      : route(std::move(proxy_route)),
        client(base::retain(connection)),
        input(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))),
        cancellable(base::retain(cancel)) {
    // Only CR LF ends a line, which is why on_head_line can add a fixed 2 for the line end that
    // was stripped.
    g_data_input_stream_set_newline_type(input.get(), G_DATA_STREAM_NEWLINE_TYPE_CR_LF);
  }
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;
  ~Tunnel() {
    g_io_stream_close(G_IO_STREAM(client.get()), nullptr, nullptr);
    if (upstream) g_io_stream_close(G_IO_STREAM(upstream.get()), nullptr, nullptr);
  }

  std::shared_ptr<const ProxyRoute> route;
  base::GRef<GSocketConnection> client;
  // Reads the head; whatever it read past the head goes upstream before the splice.
  base::GRef<GDataInputStream> input;
  base::GRef<GCancellable> cancellable;
  std::vector<std::string> head;
  // Counts line ends too, and blank lines before the request.
  std::size_t head_bytes = 0;
  std::string to_client;    // kept alive while it is written
  std::string to_upstream;  // the forwarded head (absolute form) and bytes read ahead
  base::GRef<GSocketClient> connector;
  base::GRef<GSocketConnection> upstream;
};

using TunnelPtr = std::unique_ptr<Tunnel>;

// Each asynchronous step owns the tunnel; a step that ends the tunnel simply drops it.
TunnelPtr take(gpointer data) {
  return TunnelPtr(static_cast<Tunnel*>(data));
}

GOutputStream* client_output(const Tunnel& tunnel) {
  return g_io_stream_get_output_stream(G_IO_STREAM(tunnel.client.get()));
}

// Lowers the asked name only, so the route's hosts must be in lower case: "App.Test" matches an
// entry "app.test".
bool knows_host(const ProxyRoute& route, std::string_view host) {
  const base::GChars lower(g_ascii_strdown(host.data(), static_cast<gssize>(host.size())));
  return std::find(route.hosts.begin(), route.hosts.end(), lower.get()) != route.hosts.end();
}

// "host:port" of a CONNECT request; the host only.
std::optional<std::string> authority_host(std::string_view authority) {
  // "app.test:443" gives "app.test"; "app.test" and ":443" give nothing. The port is dropped,
  // since the listener is chosen by the first byte instead.
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return std::string(authority.substr(0, colon));
}

std::optional<std::string> absolute_form_host(const std::string& target) {
  // Other targets, such as "/index.html" or an https URL, give nothing, and serve_head answers
  // them with 400.
  if (g_ascii_strncasecmp(target.c_str(), "http://", 7) != 0) return std::nullopt;
  const base::GHandle<GUri, g_uri_unref> uri(
      g_uri_parse(target.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr) return std::nullopt;
  return std::string(g_uri_get_host(uri.get()));
}

void read_head_line(TunnelPtr tunnel);
void serve_head(TunnelPtr tunnel);

// Ends the tunnel with an empty response. The text lives in the tunnel because the write goes on
// after this returns; the callback drops the tunnel whether or not the write worked, which closes
// the connection as announced.
void refuse(TunnelPtr tunnel, std::string_view status) {
  tunnel->to_client =
      "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // The reference is needed because release() empties the pointer, and the order in which call
  // arguments are evaluated is not fixed.
  Tunnel& t = *tunnel;
  g_output_stream_write_all_async(
      client_output(t), t.to_client.data(), t.to_client.size(), G_PRIORITY_DEFAULT,
      t.cancellable.get(),
      [](GObject* stream, GAsyncResult* result, gpointer data) {
        const TunnelPtr done = take(data);
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
      },
      tunnel.release());
}

// Splices the connections themselves: the head reader's buffer has been emptied into
// to_upstream, so nothing the client sent is left behind in it.
void splice(TunnelPtr tunnel) {
  Tunnel& t = *tunnel;
  g_io_stream_splice_async(
      G_IO_STREAM(t.client.get()), G_IO_STREAM(t.upstream.get()),
      static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                        G_IO_STREAM_SPLICE_CLOSE_STREAM2),
      G_PRIORITY_DEFAULT, t.cancellable.get(),
      [](GObject* /*source*/, GAsyncResult* result, gpointer data) {
        const TunnelPtr done = take(data);
        g_io_stream_splice_finish(result, nullptr);
      },
      tunnel.release());
}

void on_read_ahead_forwarded(GObject* stream, GAsyncResult* result, gpointer data) {
  TunnelPtr tunnel = take(data);
  // A failed or cancelled write drops the tunnel here, closing both connections.
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr)) {
    return;
  }
  splice(std::move(tunnel));
}

// Moves the bytes the head reader holds beyond the head (a request body, a TLS client hello)
// to the front of what goes upstream.
void take_read_ahead(Tunnel& t) {
  auto* buffered = G_BUFFERED_INPUT_STREAM(t.input.get());
  gsize count = 0;
  const auto* bytes =
      static_cast<const char*>(g_buffered_input_stream_peek_buffer(buffered, &count));
  // Copied before the skip, because the peeked bytes belong to the stream's buffer. Without the
  // skip they would stay in the buffer as if unread.
  t.to_upstream.append(bytes, count);
  // Skipping what is buffered never blocks.
  g_input_stream_skip(G_INPUT_STREAM(buffered), count, nullptr, nullptr);
}

void on_upstream(GObject* connector, GAsyncResult* result, gpointer data) {
  TunnelPtr tunnel = take(data);
  GErrorSlot error;
  tunnel->upstream.reset(
      g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(connector), result, error.out()));
  if (!tunnel->upstream) {
    // Cancellation means that the proxy is shutting down, so the client gets no reply; other
    // connection failures are reported as 502.
    if (!error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      refuse(std::move(tunnel), "502 Bad Gateway");
    }
    return;
  }
  // Appends, so for a plain request the body bytes follow the head that serve_head put there. For
  // a CONNECT this is all there is to forward.
  take_read_ahead(*tunnel);
  if (tunnel->to_upstream.empty()) {
    splice(std::move(tunnel));
    return;
  }
  Tunnel& t = *tunnel;
  g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(t.upstream.get())),
                                  t.to_upstream.data(), t.to_upstream.size(), G_PRIORITY_DEFAULT,
                                  t.cancellable.get(), on_read_ahead_forwarded, tunnel.release());
}

void connect_upstream(TunnelPtr tunnel, std::uint16_t port) {
  Tunnel& t = *tunnel;
  t.connector.reset(g_socket_client_new());
  // The listeners are local; a proxy from the environment must not get in between.
  g_socket_client_set_enable_proxy(t.connector.get(), FALSE);
  // The host name the client asked for was checked against the route but is not resolved: the
  // connection goes to the local listener.
  g_socket_client_connect_to_host_async(t.connector.get(), "127.0.0.1", port, t.cancellable.get(),
                                        on_upstream, tunnel.release());
}

// TLS client hellos open with a handshake record; anything else is plain http.
void choose_listener(TunnelPtr tunnel) {
  gsize count = 0;
  // Peeking leaves the bytes in the buffer, so that take_read_ahead can still send them upstream.
  const auto* bytes = static_cast<const char*>(
      g_buffered_input_stream_peek_buffer(G_BUFFERED_INPUT_STREAM(tunnel->input.get()), &count));
  if (count == 0) return;  // the client went away
  // A first byte of 0x16 selects tls_port; the "G" of a "GET", 0x47, selects plain_port.
  const bool tls = bytes[0] == tls_handshake_record;
  // Read out before the tunnel is moved away in the next call.
  const std::uint16_t port = tls ? tunnel->route->tls_port : tunnel->route->plain_port;
  connect_upstream(std::move(tunnel), port);
}

void on_first_bytes(GObject* stream, GAsyncResult* result, gpointer data) {
  TunnelPtr tunnel = take(data);
  // Zero is the end of the stream and -1 a failure or cancellation; either way the tunnel ends.
  if (g_buffered_input_stream_fill_finish(G_BUFFERED_INPUT_STREAM(stream), result, nullptr) <= 0) {
    return;
  }
  choose_listener(std::move(tunnel));
}

void on_established(GObject* stream, GAsyncResult* result, gpointer data) {
  TunnelPtr tunnel = take(data);
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr)) {
    return;
  }
  auto* buffered = G_BUFFERED_INPUT_STREAM(tunnel->input.get());
  // A client may send its first bytes along with the CONNECT. They are already in the buffer then,
  // and waiting for more could last forever if the client is itself waiting for an answer.
  if (g_buffered_input_stream_get_available(buffered) > 0) {
    choose_listener(std::move(tunnel));
    return;
  }
  // Fetched beforehand, because release() in the argument list below may be evaluated first.
  GCancellable* cancellable = tunnel->cancellable.get();
  // One byte is enough to choose the listener.
  g_buffered_input_stream_fill_async(buffered, 1, G_PRIORITY_DEFAULT, cancellable, on_first_bytes,
                                     tunnel.release());
}

// Needs at least one line in head; on_head_line calls it only then.
void serve_head(TunnelPtr tunnel) {
  const std::string& request_line = tunnel->head.front();
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) {
    refuse(std::move(tunnel), "400 Bad Request");
    return;
  }
  const std::string method = request_line.substr(0, first_space);
  const std::string target = request_line.substr(first_space + 1, second_space - first_space - 1);

  if (method == "CONNECT") {
    const auto host = authority_host(target);
    if (!host || !knows_host(*tunnel->route, *host)) {
      refuse(std::move(tunnel), "403 Forbidden");
      return;
    }
    // Kept in the tunnel for the length of the write. The client's bytes are looked at only after
    // this reply has gone out.
    tunnel->to_client = "HTTP/1.1 200 Connection established\r\n\r\n";
    Tunnel& t = *tunnel;
    g_output_stream_write_all_async(client_output(t), t.to_client.data(), t.to_client.size(),
                                    G_PRIORITY_DEFAULT, t.cancellable.get(), on_established,
                                    tunnel.release());
    return;
  }

  const auto host = absolute_form_host(target);
  if (!host) {
    refuse(std::move(tunnel), "400 Bad Request");
    return;
  }
  if (!knows_host(*tunnel->route, *host)) {
    refuse(std::move(tunnel), "403 Forbidden");
    return;
  }
  // The lines go on unchanged, the request line still in absolute form. Reading stripped their
  // line ends, so these are put back, followed by the blank line that closes the head.
  for (const std::string& line : tunnel->head) tunnel->to_upstream += line + "\r\n";
  tunnel->to_upstream += "\r\n";
  const std::uint16_t port = tunnel->route->plain_port;
  connect_upstream(std::move(tunnel), port);
}

void on_head_line(GObject* stream, GAsyncResult* result, gpointer data) {
  TunnelPtr tunnel = take(data);
  gsize length = 0;
  const base::GChars line(
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, &length, nullptr));
  if (!line) return;  // closed, failed or cancelled before the head was complete
  // A line of 20 characters counts as 22.
  tunnel->head_bytes += length + 2;
  if (length == 0) {
    // A blank line ends the head only once a request line has been stored.
    if (tunnel->head.empty()) {
      read_head_line(std::move(tunnel));  // tolerated blank lines before a request
    } else {
      serve_head(std::move(tunnel));
    }
    return;
  }
  // A running total of 65536 bytes still passes; one more gets 431.
  if (tunnel->head_bytes > max_head_bytes) {
    refuse(std::move(tunnel), "431 Request Header Fields Too Large");
    return;
  }
  tunnel->head.emplace_back(line.get(), length);
  read_head_line(std::move(tunnel));
}

void read_head_line(TunnelPtr tunnel) {
  Tunnel& t = *tunnel;
  g_data_input_stream_read_line_async(t.input.get(), G_PRIORITY_DEFAULT, t.cancellable.get(),
                                      on_head_line, tunnel.release());
}

}  // namespace

// Returns as soon as the first read is queued. From then on the pending operation owns the tunnel,
// which holds its own references to the client and the cancellable; cancelling is how the caller
// ends it early.
void open_tunnel(GSocketConnection* client, std::shared_ptr<const ProxyRoute> route,
                 GCancellable* cancellable) {
  read_head_line(std::make_unique<Tunnel>(client, std::move(route), cancellable));
}

}  // namespace pavaro::testing
