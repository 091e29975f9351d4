// Passes requests for one origin on to a web server on this machine (a page developer's own
// development server) and hands its answers back, so that the page runs on the product origin
// while its files come from that server.
#pragma once

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

// A plain-http server on a loopback address: "http://localhost:PORT", "http://127.0.0.1:PORT",
// "http://[::1]:PORT".
struct Upstream {
  std::string host;  // as written, brackets left out: "localhost", "127.0.0.1", "::1"
  std::uint16_t port = 0;

  std::string origin() const;  // "http://localhost:5173"
};

// Reads an upstream address. Only loopback hosts are taken, so that nothing the page loads
// through the product origin can come from another machine: "localhost" only while every
// address the system gives for it is a loopback one. An explicit port, no user, path (other
// than "/"), query or fragment.
base::Result<Upstream> parse_upstream(std::string_view text);

class UpstreamForwarder {
 public:
  // Bodies larger than these are refused rather than held in memory.
  static constexpr std::size_t max_request_bytes = std::size_t{64} << 20;
  static constexpr std::size_t max_response_bytes = std::size_t{128} << 20;

  explicit UpstreamForwarder(Upstream upstream);
  ~UpstreamForwarder();  // aborts the exchanges still in flight
  UpstreamForwarder(const UpstreamForwarder&) = delete;
  UpstreamForwarder& operator=(const UpstreamForwarder&) = delete;

  // Pauses `message`, asks the upstream for the same method, path, query, headers and body,
  // and answers `message` with the upstream's status, headers and body. `public_origin` is the
  // origin the page sees ("https://pavaro.test"): the upstream learns it from
  // X-Forwarded-Host and X-Forwarded-Proto, and redirects to the upstream's own origin are
  // turned back to it. Failures answer 502 (or 413 for a request too large) with the reason.
  void forward(SoupServerMessage* message, const std::string& public_origin);

  const Upstream& upstream() const { return upstream_; }

 private:
  Upstream upstream_;
  base::GRef<SoupSession> session_;
};

}  // namespace pavaro::testing
