// The test origins through their own proxy, with a real HTTP client, no web view.
#include "tests/e2e/harness/test_origins.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <fstream>
#include <optional>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/harness/python_http_peer.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;

// What a test sees of an answer. When the transfer fails, the body holds "error: " and the reason
// instead.
struct Response {
  guint status = 0;
  std::string content_type;
  std::string allow_origin;
  std::string body;
};

// Gives each test a fresh temporary folder, running origins that serve its "site" part, and a
// client that reaches them through their proxy. Client and servers share one thread and the
// default main context, so nothing is answered unless a test runs that context, as fetch() does.
class TestOriginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GErrorSlot error;
    const base::GChars made(g_dir_make_tmp("pavaro-origins-test-XXXXXX", error.out()));
    ASSERT_TRUE(made) << error.message();
    root_ = made.get();
    site_ = root_ / "site";
    fs::create_directories(site_ / "dir");
    write(site_ / "page.html", "<p>page</p>");
    write(site_ / "script.js", "void 0;");
    write(site_ / "dir" / "index.html", "<p>dir</p>");
    // Lies beside the served folder, not in it. Its content is the marker that must not show up in
    // any answer.
    write(root_ / "outside.txt", "secret");
    // The name is inside the served folder while the target is outside, so a check of the path's
    // text alone would let it through.
    fs::create_symlink(root_ / "outside.txt", site_ / "link-out.txt");

    // The handler writes to results_ through this, so the origins must be gone before the fixture
    // is; TearDown() sees to that.
    auto started = TestOrigins::start(
        site_, [this](std::string body) { results_.push_back(std::move(body)); });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TestOrigins>>(started))
        << std::get<std::string>(started);
    origins_ = std::move(std::get<std::unique_ptr<TestOrigins>>(started));

    // The null list of exceptions sends every host through the proxy, so the made-up names need no
    // DNS entry.
    const base::GRef<GProxyResolver> resolver(
        g_simple_proxy_resolver_new(origins_->proxy_uri().c_str(), nullptr));
    session_.reset(soup_session_new_with_options("proxy-resolver", resolver.get(), nullptr));
  }

  void TearDown() override {
    // The client goes first, then the servers, and the folder last, when nothing serves from it.
    // The error code keeps a failed removal from throwing.
    session_.reset();
    origins_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static void write(const fs::path& file, std::string_view content) {
    std::ofstream(file) << content;
  }

  // Sends one request and runs the main context until it is answered; the client trusts
  // exactly the origins' own certificate.
  Response fetch(const char* method, const std::string& uri, std::string_view body = {}) {
    const base::GRef<SoupMessage> message(soup_message_new(method, uri.c_str()));
    EXPECT_TRUE(message) << uri;
    // An address that cannot be parsed gives no message. The empty response has status 0, so the
    // caller's own checks fail too instead of crashing here.
    if (!message) return {};
    // Without a body none is attached, not even an empty one with a content type.
    if (!body.empty()) {
      const base::GHandle<GBytes, g_bytes_unref> bytes(g_bytes_new(body.data(), body.size()));
      soup_message_set_request_body_from_bytes(message.get(), "text/plain", bytes.get());
    }
    // The certificate is self-signed, so normal verification rejects it and libsoup asks here. The
    // answer depends on whether it is the very certificate that the origins hold, not on the
    // reported flags.
    g_signal_connect(message.get(), "accept-certificate",
                     G_CALLBACK(+[](SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags,
                                    gpointer origins) -> gboolean {
                       return g_tls_certificate_is_same(
                           peer, static_cast<TestOrigins*>(origins)->certificate());
                     }),
                     origins_.get());

    // Lives on the stack while the callback writes to it, so this function must not return before
    // done is set.
    struct Pending {
      bool done = false;
      base::GHandle<GBytes, g_bytes_unref> bytes;
      std::string error;
    } pending;
    soup_session_send_and_read_async(
        session_.get(), message.get(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* session, GAsyncResult* result, gpointer data) {
          auto& p = *static_cast<Pending*>(data);
          GErrorSlot failure;
          p.bytes.reset(
              soup_session_send_and_read_finish(SOUP_SESSION(session), result, failure.out()));
          if (failure.failed()) p.error = failure.message();
          // Set after a failure too, or the loop below would never end.
          p.done = true;
        },
        &pending);
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);

    Response response;
    response.status = soup_message_get_status(message.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) {
      response.content_type = type;
    }
    if (const char* allow = soup_message_headers_get_one(headers, "Access-Control-Allow-Origin")) {
      response.allow_origin = allow;
    }
    if (pending.bytes) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(pending.bytes.get(), &size));
      // GLib may give a null pointer for empty bytes, which assign() must not get.
      response.body.assign(data != nullptr ? data : "", size);
    } else {
      response.body = "error: " + pending.error;
    }
    return response;
  }

  fs::path root_;
  fs::path site_;
  std::unique_ptr<TestOrigins> origins_;
  base::GRef<SoupSession> session_;
  // The bodies that the result handler received, in order of arrival.
  std::vector<std::string> results_;
};

// Any client error: the HTTP stack may refuse some malformed paths before the handler sees them.
constexpr guint refused = 0;

// A null content type or body is not checked.
struct FileCase {
  const char* uri;
  guint status;              // or refused
  const char* content_type;  // checked when the file is served
  const char* body;
};

TEST_F(TestOriginsTest, ServesTheDirectoryOnEveryTestHostAndPortAndNothingOutsideIt) {
  // The ports 8443 and 8080 exist only in the addresses: no such listener is started, and the
  // proxy picks the target by host. The row with %2f would decode to dir/../../outside.txt, one
  // level above the served folder, and %2e%2e is an encoded "..".
  const FileCase cases[] = {
      {"https://pavaro.test/page.html", 200, "text/html; charset=utf-8", "<p>page</p>"},
      {"https://www.pavaro.test/beta/../page.html?desktop=1", 200, "text/html; charset=utf-8",
       "<p>page</p>"},
      {"https://other.test:8443/script.js", 200, "text/javascript; charset=utf-8", "void 0;"},
      {"https://sub.pavaro.test/dir/", 200, "text/html; charset=utf-8", "<p>dir</p>"},
      {"http://pavaro.test/page.html", 200, "text/html; charset=utf-8", "<p>page</p>"},
      {"http://pavaro.test:8080/dir/", 200, "text/html; charset=utf-8", "<p>dir</p>"},
      {"https://pavaro.test/missing.html", 404, nullptr, nullptr},
      {"https://pavaro.test/%2e%2e/outside.txt", refused, nullptr, nullptr},
      {"http://pavaro.test/%2E%2E/outside.txt", refused, nullptr, nullptr},
      {"https://pavaro.test/dir%2f..%2f..%2foutside.txt", refused, nullptr, nullptr},
      {"https://pavaro.test/link-out.txt", refused, nullptr, nullptr},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.uri);
    const Response response = fetch("GET", c.uri);
    if (c.status == refused) {
      // Which client error comes back is left open; it only has to lie between 400 and 499.
      EXPECT_TRUE(response.status >= 400 && response.status < 500) << response.status;
    } else {
      EXPECT_EQ(response.status, c.status);
    }
    if (c.content_type != nullptr) {
      EXPECT_EQ(response.content_type, c.content_type);
    }
    if (c.body != nullptr) {
      EXPECT_EQ(response.body, c.body);
    }
    // Holds for all rows, so a refusal that still carried the file's content would fail as well.
    EXPECT_EQ(response.body.find("secret"), std::string::npos);
  }
}

TEST_F(TestOriginsTest, ProxyRefusesHostsThatAreNotTestOrigins) {
  // The second name begins with a known host, so matching by prefix instead of the whole name
  // would let it through.
  for (const char* uri : {"https://example.com/", "http://pavaro.test.example.com/page.html"}) {
    SCOPED_TRACE(uri);
    const Response response = fetch("GET", uri);
    // The form of the refusal is left open: a tunnel that is not opened may end in a failed
    // transfer instead of a plain status.
    EXPECT_NE(response.status, 200U);
    EXPECT_NE(response.body, "<p>page</p>");
  }
}

TEST_F(TestOriginsTest, OnlyTheFirstResultReachesTheHandlerAndEveryOriginMayPost) {
  // A browser may ask this way before a cross-origin POST; the "*" lets pages of any origin report
  // a result.
  const Response preflight = fetch("OPTIONS", "https://other.test/__result");
  EXPECT_EQ(preflight.status, 204U);
  EXPECT_EQ(preflight.allow_origin, "*");

  const Response first = fetch("POST", "https://other.test/__result", R"({"ok":true})");
  // Sent to another host and over plain http, to show that the rule of one result spans all
  // origins. The sender still gets 204, but results_ keeps one entry.
  const Response second = fetch("POST", "http://pavaro.test/__result", "late");
  EXPECT_EQ(first.status, 204U);
  EXPECT_EQ(first.allow_origin, "*");
  EXPECT_EQ(second.status, 204U);
  EXPECT_EQ(results_, std::vector<std::string>{R"({"ok":true})"});
}

// A client may send the request head and its body in one write, so the proxy reads part of the
// body together with the head; those bytes must still reach the server.
TEST_F(TestOriginsTest, BodySentWithTheHeadThroughTheProxyArrives) {
  const std::string port = origins_->proxy_uri().substr(origins_->proxy_uri().rfind(':') + 1);
  const base::GRef<GSocketClient> client(g_socket_client_new());
  GErrorSlot error;
  const base::GRef<GSocketConnection> connection(g_socket_client_connect_to_host(
      client.get(), "127.0.0.1", static_cast<guint16>(std::stoi(port)), nullptr, error.out()));
  ASSERT_TRUE(connection) << error.message();
  const std::string body = R"({"sent":"with the head"})";
  // Written by hand on a bare socket, because an HTTP client decides for itself how to split head
  // and body. The absolute address in the first line is the form for plain http through a proxy.
  const std::string request =
      "POST http://pavaro.test/__result HTTP/1.1\r\nHost: pavaro.test\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  ASSERT_TRUE(
      g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection.get())),
                                request.data(), request.size(), nullptr, nullptr, error.out()))
      << error.message();
  // A guard against hanging when the body is lost, not a timing check.
  bool given_up = false;
  // The callback sets the flag and then yields G_SOURCE_REMOVE through the comma operator, so it
  // fires once.
  const guint guard = g_timeout_add_seconds(
      30, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
      &given_up);
  while (results_.empty() && !given_up) g_main_context_iteration(nullptr, TRUE);
  // A source that has fired is already gone, and removing it again would make GLib complain. One
  // still pending must go, as it points at a local variable.
  if (!given_up) g_source_remove(guard);
  // If the guard ended the loop, results_ is empty and this fails.
  EXPECT_EQ(results_, std::vector<std::string>{body});
}

TEST_F(TestOriginsTest, ForwardsTheProductOriginAloneToADevelopmentServer) {
  // Outside the served folder, so its files can be reached only by forwarding.
  const fs::path upstream_dir = root_ / "upstream";
  fs::create_directories(upstream_dir);
  write(upstream_dir / "only-upstream.html", "<p>from the development server</p>");
  // Sparse: larger than a forwarded answer may be, yet it costs nothing.
  fs::resize_file((std::ofstream(upstream_dir / "huge.bin"), upstream_dir / "huge.bin"),
                  UpstreamForwarder::max_response_bytes + 1);
  auto started = PythonHttpPeer::start(upstream_dir);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PythonHttpPeer>>(started))
      << std::get<std::string>(started);
  // A local owner: the server ends with the test body, before TearDown() removes the folder.
  const auto peer = std::move(std::get<std::unique_ptr<PythonHttpPeer>>(started));
  origins_->forward_product_origin(Upstream{"127.0.0.1", peer->port()});

  // An empty body matches anything, because only the start is compared. The 404 for page.html
  // shows that the product origin does not fall back to the served folder.
  const struct {
    const char* method;
    const char* uri;
    guint status;
    const char* body;  // the start of the body
  } cases[] = {
      {"GET", "https://pavaro.test/only-upstream.html?x=1", 200,
       "<p>from the development server</p>"},
      {"GET", "https://pavaro.test/page.html", 404, ""},
      {"HEAD", "https://pavaro.test/only-upstream.html", 200, ""},
      // The upstream's own refusal of the method comes back as it is.
      {"POST", "https://pavaro.test/only-upstream.html", 501, ""},
      {"GET", "https://pavaro.test/huge.bin", 502,
       "cannot get an answer from the development server at http://127.0.0.1:"},
      // The other hosts, and the product host over plain http, still serve the folder.
      {"GET", "https://www.pavaro.test/page.html", 200, "<p>page</p>"},
      {"GET", "https://www.pavaro.test/only-upstream.html", 404, ""},
      {"GET", "http://pavaro.test/only-upstream.html", 404, ""},
  };
  for (const auto& c : cases) {
    // Making a std::string compares the text; two char pointers would be compared by address.
    const Response response = fetch(c.method, c.uri, c.method == std::string("POST") ? "x" : "");
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.uri << ": " << response.body;
    EXPECT_TRUE(response.body.starts_with(c.body)) << c.uri << ": " << response.body;
  }
  // The table fixed only the start of the message, as the port after it varies; this checks the
  // reason. The file is one byte over the limit, 134217729 bytes.
  EXPECT_NE(fetch("GET", "https://pavaro.test/huge.bin").body.find("larger than 128 MiB"),
            std::string::npos);

  // Results are still taken by the origins themselves.
  EXPECT_EQ(fetch("POST", "https://pavaro.test/__result", "done").status, 204U);
  // The POST in the table went to another path, so "done" is the first result and the only one.
  EXPECT_EQ(results_, std::vector<std::string>{"done"});
}

TEST_F(TestOriginsTest, AnswersReadablyWhenTheDevelopmentServerIsDown) {
  // A port that was free a moment ago and that nothing listens on now.
  const base::GRef<GSocketListener> listener(g_socket_listener_new());
  // Zero is the failure value here, not a port.
  const guint16 port = g_socket_listener_add_any_inet_port(listener.get(), nullptr, nullptr);
  ASSERT_NE(port, 0);
  // Closing gives the port up, so a connection to it is refused and the failure arrives in
  // on_sent().
  g_socket_listener_close(listener.get());
  origins_->forward_product_origin(Upstream{"127.0.0.1", port});

  const Response response = fetch("GET", "https://pavaro.test/page.html");
  EXPECT_EQ(response.status, 502U);
  // The text after the last ": " is the system's own reason and may differ, so only the part
  // before it is compared.
  EXPECT_TRUE(
      response.body.starts_with("cannot get an answer from the development server at "
                                "http://127.0.0.1:" +
                                std::to_string(port) + ": "))
      << response.body;
  EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace pavaro::testing
