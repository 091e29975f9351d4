/*
 * Forwards a paused server message to a local web server and answers it from there. An Exchange
 * carries one request through the asynchronous steps: forward() builds and sends it, on_sent()
 * takes the response head, and on_read() and read_more() alternate until the body is complete.
 * Each step owns the Exchange while it runs and gives it to the next by releasing the pointer into
 * the callback data. The answer is collected whole before anything goes to the client, so a
 * failure halfway can still become a readable 502. A client that leaves early cancels the step in
 * flight.
 */
#include "tests/e2e/harness/upstream_forwarder.h"

#include <array>
#include <memory>
#include <utility>

namespace pavaro::testing {

namespace {

constexpr gsize read_chunk_bytes = gsize{64} * 1024;
// The upstream is on this machine: a request that hears nothing for this long has failed.
constexpr guint upstream_timeout_seconds = 60;

// Headers that belong to one connection, or that this forwarder sets itself.
bool is_hop_header(const char* name) {
  static constexpr std::array<const char*, 12> hop = {
      "Connection", "Keep-Alive",     "Proxy-Connection",  "Proxy-Authorization",
      "TE",         "Trailer",        "Transfer-Encoding", "Upgrade",
      "Host",       "Content-Length", "Accept-Encoding",   "Proxy-Authenticate"};
  for (const char* known : hop) {
    if (g_ascii_strcasecmp(name, known) == 0) return true;
  }
  return false;
}

bool addresses_all_loopback(const char* host) {
  GErrorSlot error;
  GList* addresses =
      g_resolver_lookup_by_name(g_resolver_get_default(), host, nullptr, error.out());
  bool loopback = addresses != nullptr;
  for (GList* item = addresses; item != nullptr; item = item->next) {
    loopback = loopback && g_inet_address_get_is_loopback(G_INET_ADDRESS(item->data));
  }
  g_resolver_free_addresses(addresses);
  return loopback;
}

// One request on its way through: owned by whichever asynchronous step runs next.
struct Exchange {
  // Holds its own references to the session and the message, so both outlive the asynchronous
  // steps even when the forwarder is destroyed first.
  Exchange(base::GRef<SoupSession> owner_session, SoupServerMessage* message)
      : session(std::move(owner_session)),
        client(base::retain(message)),
        cancel(g_cancellable_new()) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    // The signal handler holds a bare pointer to this object, so it must be disconnected before
    // the memory goes. Zero means that none was connected.
    if (disconnected_handler != 0) g_signal_handler_disconnect(client.get(), disconnected_handler);
  }

  base::GRef<SoupSession> session;
  base::GRef<SoupServerMessage> client;
  base::GRef<GCancellable> cancel;
  base::GRef<SoupMessage> outgoing;
  base::GRef<GInputStream> answer_stream;
  std::string answer;
  std::string upstream_origin;
  std::string public_origin;
  gulong disconnected_handler = 0;
  // Set when the connection closes; after that the answering functions leave the message alone.
  bool client_gone = false;
};

using ExchangePtr = std::unique_ptr<Exchange>;

// Takes back the ownership that release() gave to a pending call. Each callback must do this
// exactly once; from then on an early return frees the exchange.
ExchangePtr take(gpointer data) {
  return ExchangePtr(static_cast<Exchange*>(data));
}

void answer_failure(const Exchange& exchange, guint status, const std::string& text) {
  if (exchange.client_gone) return;
  SoupServerMessage* client = exchange.client.get();
  // Headers from an earlier stage must not go out with the error text.
  soup_message_headers_clear(soup_server_message_get_response_headers(client));
  soup_server_message_set_status(client, status, nullptr);
  const std::string body = text + "\n";
  soup_server_message_set_response(client, "text/plain; charset=utf-8", SOUP_MEMORY_COPY,
                                   body.data(), body.size());
  // forward() paused the message; without this the client would wait for an answer that is never
  // sent.
  soup_server_message_unpause(client);
}

void answer_unreachable(const Exchange& exchange, const std::string& why) {
  answer_failure(exchange, SOUP_STATUS_BAD_GATEWAY,
                 "cannot get an answer from the development server at " + exchange.upstream_origin +
                     ": " + why);
}

// A redirect to the upstream's own origin leads the page back to the public one.
std::string public_location(const Exchange& exchange, const char* location) {
  const std::string_view value(location);
  const std::string& own = exchange.upstream_origin;
  if (value.size() >= own.size() &&
      g_ascii_strncasecmp(value.data(), own.data(), own.size()) == 0 &&
      (value.size() == own.size() || value[own.size()] == '/')) {
    return exchange.public_origin + std::string(value.substr(own.size()));
  }
  return std::string(value);
}

void answer_with_upstream(const Exchange& exchange) {
  if (exchange.client_gone) return;
  SoupServerMessage* client = exchange.client.get();
  SoupMessage* outgoing = exchange.outgoing.get();
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(client);
  soup_message_headers_clear(headers);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(outgoing));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // The length and transfer encoding described the upstream's connection; libsoup frames the
    // collected body anew.
    if (is_hop_header(name)) continue;
    if (g_ascii_strcasecmp(name, "Location") == 0) {
      soup_message_headers_append(headers, name, public_location(exchange, value).c_str());
    } else {
      // Appending, not replacing, keeps repeated headers such as Set-Cookie.
      soup_message_headers_append(headers, name, value);
    }
  }
  soup_server_message_set_status(client, soup_message_get_status(outgoing),
                                 soup_message_get_reason_phrase(outgoing));
  soup_message_body_append(soup_server_message_get_response_body(client), SOUP_MEMORY_COPY,
                           exchange.answer.data(), exchange.answer.size());
  soup_server_message_unpause(client);
}

// Declared ahead because on_read() and read_more() call each other, one chunk per turn.
void read_more(ExchangePtr exchange);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  ExchangePtr exchange = take(data);
  GErrorSlot error;
  const base::GHandle<GBytes, g_bytes_unref> chunk(
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
  // Cancelling after the client has left also ends up here; client_gone then keeps the failure
  // from being written, and the exchange is freed.
  if (!chunk) {
    answer_unreachable(*exchange, error.message());
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
  // An empty chunk is the end of the stream, so the answer is complete.
  if (size == 0) {
    answer_with_upstream(*exchange);
    return;
  }
  // Checked before appending, so the string does not grow past the limit. An answer of exactly 128
  // MiB passes, one byte more is refused.
  if (exchange->answer.size() + size > UpstreamForwarder::max_response_bytes) {
    g_cancellable_cancel(exchange->cancel.get());
    answer_unreachable(*exchange, "its answer is larger than 128 MiB");
    return;
  }
  exchange->answer.append(bytes, size);
  read_more(std::move(exchange));
}

void read_more(ExchangePtr exchange) {
  // Both pointers are read before release() empties the owner; inside the call below, the order in
  // which arguments are evaluated is not fixed.
  GInputStream* stream = exchange->answer_stream.get();
  GCancellable* cancel = exchange->cancel.get();
  g_input_stream_read_bytes_async(stream, read_chunk_bytes, G_PRIORITY_DEFAULT, cancel, &on_read,
                                  exchange.release());
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  ExchangePtr exchange = take(data);
  GErrorSlot error;
  exchange->answer_stream.reset(
      soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
  if (!exchange->answer_stream) {
    answer_unreachable(*exchange, error.message());
    return;
  }
  // Refuses an announced oversize before any of the body is read. Without a Content-Length this is
  // 0, and the running total in on_read() sets the limit.
  const goffset announced = soup_message_headers_get_content_length(
      soup_message_get_response_headers(exchange->outgoing.get()));
  if (announced > static_cast<goffset>(UpstreamForwarder::max_response_bytes)) {
    answer_unreachable(*exchange, "its answer is larger than 128 MiB");
    return;
  }
  read_more(std::move(exchange));
}

void on_client_gone(SoupServerMessage* /*message*/, gpointer data) {
  // Only borrows the exchange: the pending step still owns it, so it must not be taken here.
  // Cancelling makes that step finish with an error and free it.
  auto* exchange = static_cast<Exchange*>(data);
  exchange->client_gone = true;
  g_cancellable_cancel(exchange->cancel.get());
}

}  // namespace

std::string Upstream::origin() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

base::Result<Upstream> parse_upstream(std::string_view text) {
  // The GLib parser needs a terminated string, which a string_view does not promise.
  const std::string written(text);
  const auto refused = [&written](const std::string& why) {
    return base::error("--proxy " + written + ": " + why);
  };
  GErrorSlot error;
  const base::GHandle<GUri, g_uri_unref> uri(
      g_uri_parse(written.c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!uri) return refused("not an address (" + error.message() + ")");
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "http") != 0) {
    return refused("only http:// development servers are forwarded to");
  }
  const char* path = g_uri_get_path(uri.get());
  if (g_uri_get_userinfo(uri.get()) != nullptr || g_uri_get_query(uri.get()) != nullptr ||
      g_uri_get_fragment(uri.get()) != nullptr || (path[0] != '\0' && g_strcmp0(path, "/") != 0)) {
    return refused("give the server's origin alone, http://localhost:PORT");
  }
  const int port = g_uri_get_port(uri.get());
  // GLib gives -1 when the address names no port.
  if (port <= 0 || port > 65535) return refused("the port is missing");
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || host[0] == '\0') return refused("the host is missing");
  const base::GChars lower(g_ascii_strdown(host, -1));
  bool loopback = false;
  // No other name is looked up: anything that is neither "localhost" nor a literal address leaves
  // loopback false.
  if (g_strcmp0(lower.get(), "localhost") == 0) {
    loopback = addresses_all_loopback(lower.get());
  } else if (const base::GRef<GInetAddress> address(g_inet_address_new_from_string(lower.get()));
             address) {
    loopback = g_inet_address_get_is_loopback(address.get());
  }
  if (!loopback) {
    return refused("only a server on this machine (localhost, 127.0.0.1, [::1]) is forwarded to");
  }
  return Upstream{lower.get(), static_cast<std::uint16_t>(port)};
}

UpstreamForwarder::UpstreamForwarder(Upstream upstream)
    // No proxy of the environment's: the upstream is on this machine.
    : upstream_(std::move(upstream)),
      session_(SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "proxy-resolver", nullptr, "timeout",
                                         upstream_timeout_seconds, nullptr))) {
  // Bodies go through as the upstream encoded them.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
}

UpstreamForwarder::~UpstreamForwarder() {
  // Ends the requests in flight. Their callbacks may still run afterwards, which works because
  // they use the Exchange and nothing of this object.
  soup_session_abort(session_.get());
}

void UpstreamForwarder::forward(SoupServerMessage* message, const std::string& public_origin) {
  auto exchange = std::make_unique<Exchange>(base::retain(session_.get()), message);
  exchange->upstream_origin = upstream_.origin();
  exchange->public_origin = public_origin;
  // Keeps libsoup from sending a response when the caller's handler returns; the answering
  // functions resume the message.
  soup_server_message_pause(message);
  exchange->disconnected_handler =
      g_signal_connect(message, "disconnected", G_CALLBACK(&on_client_gone), exchange.get());

  SoupMessageBody* request_body = soup_server_message_get_request_body(message);
  // The limit is inclusive: exactly 64 MiB is still forwarded.
  if (request_body->length > static_cast<goffset>(max_request_bytes)) {
    answer_failure(*exchange, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
                   "a request forwarded to the development server may hold at most 64 MiB");
    return;
  }

  // Only scheme, host and port change. The flags of the asked address go along because they tell
  // how its path and query are encoded.
  GUri* asked = soup_server_message_get_uri(message);
  const base::GHandle<GUri, g_uri_unref> target(
      g_uri_build(g_uri_get_flags(asked), "http", nullptr, upstream_.host.c_str(), upstream_.port,
                  g_uri_get_path(asked), g_uri_get_query(asked), nullptr));
  exchange->outgoing.reset(
      soup_message_new_from_uri(soup_server_message_get_method(message), target.get()));
  SoupMessage* outgoing = exchange->outgoing.get();
  if (outgoing == nullptr) {
    answer_failure(*exchange, SOUP_STATUS_BAD_REQUEST, "this request cannot be forwarded");
    return;
  }
  // Redirects go back to the page, which follows them through the public origin.
  soup_message_add_flags(outgoing, SOUP_MESSAGE_NO_REDIRECT);

  SoupMessageHeaders* incoming = soup_server_message_get_request_headers(message);
  SoupMessageHeaders* headers = soup_message_get_request_headers(outgoing);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, incoming);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // Host is among the headers left out, so libsoup sets it for the upstream.
    if (!is_hop_header(name)) soup_message_headers_append(headers, name, value);
  }
  const std::string_view public_host =
      std::string_view(public_origin).substr(public_origin.find("://") + 3);
  // Replacing, so that a value copied from the page's own request does not remain beside this one.
  soup_message_headers_replace(headers, "X-Forwarded-Host", std::string(public_host).c_str());
  soup_message_headers_replace(headers, "X-Forwarded-Proto", "https");
  if (request_body->length > 0) {
    const base::GHandle<GBytes, g_bytes_unref> body(soup_message_body_flatten(request_body));
    soup_message_set_request_body_from_bytes(
        outgoing, soup_message_headers_get_one(incoming, "Content-Type"), body.get());
  }

  // Read before release(), as in read_more(). From the call on, on_sent() owns the exchange.
  GCancellable* cancel = exchange->cancel.get();
  soup_session_send_async(session_.get(), outgoing, G_PRIORITY_DEFAULT, cancel, &on_sent,
                          exchange.release());
}

}  // namespace pavaro::testing
