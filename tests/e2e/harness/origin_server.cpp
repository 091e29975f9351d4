/*
 * Runs a libsoup server for test pages: it serves files from a directory, collects the results
 * that pages post, and can pass one https host on to an upstream. start opens a TLS and a plain
 * listener on free ports and reads the ports back. Requests arrive in on_request and go to answer,
 * which decides between forwarding, the result path and files, in that order. The server holds a
 * raw pointer to the OriginServer as handler data, so the object must stay at one address.
 */
#include "tests/e2e/harness/origin_server.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "tests/e2e/harness/served_path.h"

namespace pavaro::testing {

namespace {

constexpr std::string_view result_path = "/__result";

// Picks the port by the scheme of the listening URIs: with https on 40001 and http on 40002, tls =
// true gives 40001. Without a match the result is 0.
std::uint16_t port_of(SoupServer* server, bool tls) {
  std::uint16_t port = 0;
  GSList* uris = soup_server_get_uris(server);
  for (GSList* item = uris; item != nullptr; item = item->next) {
    auto* uri = static_cast<GUri*>(item->data);
    if ((g_strcmp0(g_uri_get_scheme(uri), "https") == 0) == tls) {
      port = static_cast<std::uint16_t>(g_uri_get_port(uri));
    }
  }
  // The caller owns both the list and the URIs in it.
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

// Pages on every test origin may hand in their result, whichever origin they run on.
void allow_any_origin(SoupServerMessage* message) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
  soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Content-Type");
}

// Extra response headers for a served file come from a file beside it named FILE.headers, one
// "Name: value" a line; a page that needs cross-origin isolation, say, brings its own.
void add_sidecar_headers(SoupServerMessage* message, const std::filesystem::path& file) {
  // Without a sidecar the stream fails to open, the loop does not run and no header is added.
  std::ifstream sidecar(file.string() + ".headers");
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (std::string line; std::getline(sidecar, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    // Only spaces before the value are dropped: for "X-Test:  a b" the colon is at 6 and the value
    // starts at 9, giving "a b". A name with nothing after the colon gets an empty value.
    const auto value_at = line.find_first_not_of(' ', colon + 1);
    const std::string name = line.substr(0, colon);
    const std::string value = value_at == std::string::npos ? "" : line.substr(value_at);
    // Replacing means that the last line wins when a name is repeated, and that a sidecar can
    // override the Cache-Control set in answer.
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
}

}  // namespace

OriginServer::OriginServer(std::filesystem::path dir, ResultHandler on_result)
    : dir_(std::move(dir)), on_result_(std::move(on_result)) {}

OriginServer::~OriginServer() {
  // Closes the listening sockets before the members that requests are answered from are destroyed.
  if (server_) soup_server_disconnect(server_.get());
}

std::variant<std::unique_ptr<OriginServer>, std::string> OriginServer::start(
    std::filesystem::path dir, GTlsCertificate* certificate, ResultHandler on_result,
    bool every_result) {
  // Held by unique_ptr from the start, so an early return with an error message also destroys the
  // server and any listener already open.
  std::unique_ptr<OriginServer> self(new OriginServer(std::move(dir), std::move(on_result)));
  self->every_result_ = every_result;
  self->server_.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate,
                                               "server-header", "pavaro-test-origins", nullptr)));
  // A null path registers the handler for every path.
  soup_server_add_handler(self->server_.get(), nullptr, &OriginServer::on_request, self.get(),
                          nullptr);
  const auto ipv4 = SOUP_SERVER_LISTEN_IPV4_ONLY;
  for (const auto options :
       {static_cast<SoupServerListenOptions>(ipv4 | SOUP_SERVER_LISTEN_HTTPS), ipv4}) {
    GErrorSlot error;
    // Port 0 lets the system choose a free port, which is why the ports are read only after both
    // listeners are up.
    if (!soup_server_listen_local(self->server_.get(), 0, options, error.out())) {
      return "cannot start the test web server: " + error.message();
    }
  }
  self->tls_port_ = port_of(self->server_.get(), true);
  self->plain_port_ = port_of(self->server_.get(), false);
  return self;
}

void OriginServer::on_request(SoupServer* /*server*/, SoupServerMessage* message, const char* path,
                              GHashTable* /*query*/, gpointer self) {
  static_cast<OriginServer*>(self)->answer(message, path);
}

void OriginServer::forward_origin(std::string host, Upstream upstream) {
  forwarded_host_ = std::move(host);
  forwarder_ = std::make_unique<UpstreamForwarder>(std::move(upstream));
}

bool OriginServer::is_forwarded(SoupServerMessage* message) const {
  if (!forwarder_) return false;
  GUri* uri = soup_server_message_get_uri(message);
  // Plain http requests for the same host are still answered from the directory. Host names
  // compare without regard to case.
  return g_strcmp0(g_uri_get_scheme(uri), "https") == 0 &&
         g_ascii_strcasecmp(g_uri_get_host(uri), forwarded_host_.c_str()) == 0;
}

void OriginServer::answer(SoupServerMessage* message, const char* path) {
  const std::string_view method = soup_server_message_get_method(message);
  // The result path is exempt from forwarding, so that a page on the forwarded origin can still
  // hand in its outcome here.
  if (path != result_path && is_forwarded(message)) {
    forwarder_->forward(message, "https://" + forwarded_host_);
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (path == result_path) {
    // Set before the method is looked at, because a browser's preflight OPTIONS request needs
    // these headers as much as the POST does.
    allow_any_origin(message);
    if (method == "POST") {
      take_result(message);
    } else if (method == "OPTIONS") {
      soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
    } else {
      soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    }
    return;
  }
  if (method != "GET" && method != "HEAD") {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  serve_file(message, path);
}

void OriginServer::take_result(SoupServerMessage* message) {
  soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
  // Later results are still acknowledged with 204 but dropped, unless every result was asked for.
  if (result_taken_ && !every_result_) return;
  result_taken_ = true;
  SoupMessageBody* request = soup_server_message_get_request_body(message);
  const base::GHandle<GBytes, g_bytes_unref> flat(soup_message_body_flatten(request));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(flat.get(), &size));
  // An empty body may come back as a null pointer, which std::string must not be given.
  std::string body(data != nullptr ? data : "", size);
  // Last: the handler may well end the program.
  on_result_(std::move(body));
}

void OriginServer::serve_file(SoupServerMessage* message, const char* path) {
  const auto file = served_path(dir_, path);
  std::ifstream stream;
  // A path that served_path does not resolve leaves the stream closed and so ends in the same 404
  // as a file that cannot be opened.
  if (file) stream.open(*file, std::ios::binary);
  if (!stream.is_open()) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  // A file with a FILE.drop beside it stands for a server that cannot be reached: the
  // connection ends without an answer.
  if (std::filesystem::exists(file->string() + ".drop")) {
    // Stealing passes ownership of the connection to this function, which closes it and then drops
    // the reference.
    const base::GRef<GIOStream> connection(soup_server_message_steal_connection(message));
    g_io_stream_close(connection.get(), nullptr, nullptr);
    return;
  }
  const std::string content{std::istreambuf_iterator<char>(stream), {}};
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  add_sidecar_headers(message, *file);
  const std::string type(content_type_for(*file));
  // The content is copied because the local string is gone when this returns. The type given here
  // replaces a Content-Type from the sidecar.
  soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, content.data(),
                                   content.size());
}

}  // namespace pavaro::testing
