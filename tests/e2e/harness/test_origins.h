// Made-up web origins for the end-to-end tests: one local server answers for every test host
// over HTTPS (with a certificate generated at start-up) and over plain http, and an HTTP proxy
// on 127.0.0.1 leads every request for those hosts to it, whatever port the page asked for.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tests/e2e/harness/upstream_forwarder.h"

namespace pavaro::testing {

// Serves DIR on every host of hosts(): https through CONNECT, plain http through absolute-form
// requests. A directory path serves its index.html. The first body POSTed to "/__result" on any
// of the origins goes to the result handler; later ones are answered and dropped, unless
// `every_result` asks for them all.
class TestOrigins {
 public:
  using ResultHandler = std::function<void(std::string body)>;

  // Starts on the thread-default GLib main context; the error text on failure.
  static std::variant<std::unique_ptr<TestOrigins>, std::string> start(std::filesystem::path dir,
                                                                       ResultHandler on_result,
                                                                       bool every_result = false);
  ~TestOrigins();
  TestOrigins(const TestOrigins&) = delete;
  TestOrigins& operator=(const TestOrigins&) = delete;

  std::string proxy_uri() const;         // "http://127.0.0.1:PORT"
  GTlsCertificate* certificate() const;  // to trust per host on the web view's network session

  // From now on the product origin, https://pavaro.test, answers with what `upstream` answers
  // (but for "/__result"); the other hosts still serve DIR.
  void forward_product_origin(Upstream upstream);

  // pavaro.test (product), www.pavaro.test (secondary), sub.pavaro.test, other.test (foreign).
  static const std::vector<std::string>& hosts();

  struct State;

 private:
  explicit TestOrigins(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pavaro::testing
