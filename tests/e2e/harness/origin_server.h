// The web server behind the test origins: files of one directory for every host (or, for the
// product origin, the answers of a development server), and the "/__result" end point where a
// page hands in its outcome.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/harness/upstream_forwarder.h"

namespace pavaro::testing {

class OriginServer {
 public:
  using ResultHandler = std::function<void(std::string body)>;

  // Listens on 127.0.0.1 twice, with TLS and without, on the thread-default main context.
  static std::variant<std::unique_ptr<OriginServer>, std::string> start(
      std::filesystem::path dir, GTlsCertificate* certificate, ResultHandler on_result,
      bool every_result = false);
  ~OriginServer();
  OriginServer(const OriginServer&) = delete;
  OriginServer& operator=(const OriginServer&) = delete;

  std::uint16_t tls_port() const { return tls_port_; }
  std::uint16_t plain_port() const { return plain_port_; }

  // From now on, requests for https://HOST (but "/__result") go to `upstream` instead of the
  // directory.
  void forward_origin(std::string host, Upstream upstream);

 private:
  OriginServer(std::filesystem::path dir, ResultHandler on_result);
  static void on_request(SoupServer* server, SoupServerMessage* message, const char* path,
                         GHashTable* query, gpointer self);
  void answer(SoupServerMessage* message, const char* path);
  void take_result(SoupServerMessage* message);
  bool is_forwarded(SoupServerMessage* message) const;
  void serve_file(SoupServerMessage* message, const char* path);

  std::filesystem::path dir_;
  ResultHandler on_result_;
  bool result_taken_ = false;
  bool every_result_ = false;
  base::GRef<SoupServer> server_;
  std::uint16_t tls_port_ = 0;
  std::uint16_t plain_port_ = 0;
  std::string forwarded_host_;
  std::unique_ptr<UpstreamForwarder> forwarder_;
};

}  // namespace pavaro::testing
