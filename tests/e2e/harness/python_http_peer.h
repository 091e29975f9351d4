// Python's own web server (`python3 -m http.server`) on a free port of 127.0.0.1, serving one
// folder: the development server that tests forward the product origin to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

class PythonHttpPeer {
 public:
  // Waits until the server says which port it listens on; the error text when it does not.
  static std::variant<std::unique_ptr<PythonHttpPeer>, std::string> start(
      const std::filesystem::path& dir);
  ~PythonHttpPeer();  // ends the server
  PythonHttpPeer(const PythonHttpPeer&) = delete;
  PythonHttpPeer& operator=(const PythonHttpPeer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  PythonHttpPeer() = default;
  base::GRef<GSubprocess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace pavaro::testing
