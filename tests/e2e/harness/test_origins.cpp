/*
 * Puts the test origins together from three parts, in the order in which they need each other: the
 * certificate, the server that presents it, and the proxy that leads the test hosts to the
 * server's ports. Each part either starts or yields an error text, which ends the start and
 * releases the parts made before it.
 */
#include "tests/e2e/harness/test_origins.h"

#include "tests/e2e/harness/origin_server.h"
#include "tests/e2e/harness/proxy_server.h"
#include "tests/e2e/harness/test_certificate.h"

namespace pavaro::testing {

// Members are destroyed in reverse order, so the proxy goes before the server it leads to, and the
// server before the certificate.
struct TestOrigins::State {
  base::GRef<GTlsCertificate> certificate;
  std::unique_ptr<OriginServer> server;
  std::unique_ptr<ProxyServer> proxy;
};

TestOrigins::TestOrigins(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because the header only declares State, and destroying the unique_ptr needs the
// full type.
TestOrigins::~TestOrigins() = default;

const std::vector<std::string>& TestOrigins::hosts() {
  static const std::vector<std::string> names = {"pavaro.test", "www.pavaro.test",
                                                 "sub.pavaro.test", "other.test"};
  return names;
}

std::variant<std::unique_ptr<TestOrigins>, std::string> TestOrigins::start(
    std::filesystem::path dir, ResultHandler on_result, bool every_result) {
  auto state = std::make_unique<State>();

  auto certificate = make_test_certificate(hosts());
  if (auto* failure = std::get_if<std::string>(&certificate)) return std::move(*failure);
  state->certificate = std::move(std::get<base::GRef<GTlsCertificate>>(certificate));

  auto server = OriginServer::start(std::move(dir), state->certificate.get(), std::move(on_result),
                                    every_result);
  if (auto* failure = std::get_if<std::string>(&server)) return std::move(*failure);
  state->server = std::move(std::get<std::unique_ptr<OriginServer>>(server));

  // The proxy comes last: its route needs the ports of a server that is already running.
  auto proxy = ProxyServer::start(
      ProxyRoute{hosts(), state->server->tls_port(), state->server->plain_port()});
  if (auto* failure = std::get_if<std::string>(&proxy)) return std::move(*failure);
  state->proxy = std::move(std::get<std::unique_ptr<ProxyServer>>(proxy));

  return std::unique_ptr<TestOrigins>(new TestOrigins(std::move(state)));
}

std::string TestOrigins::proxy_uri() const {
  return "http://127.0.0.1:" + std::to_string(state_->proxy->port());
}

void TestOrigins::forward_product_origin(Upstream upstream) {
  // The product origin is the first entry of hosts(), so the order of that list matters.
  state_->server->forward_origin(hosts().front(), std::move(upstream));
}

GTlsCertificate* TestOrigins::certificate() const {
  return state_->certificate.get();
}

}  // namespace pavaro::testing
