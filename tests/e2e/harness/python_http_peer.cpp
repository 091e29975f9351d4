/*
 * Runs a Python web server as a child process and learns its port from the first line that it
 * prints. The factory hands back either a running peer or an error text. The peer owns the
 * process, so dropping it, also on a failure return inside the factory, kills the child.
 */
#include "tests/e2e/harness/python_http_peer.h"

#include <regex>

namespace pavaro::testing {

std::variant<std::unique_ptr<PythonHttpPeer>, std::string> PythonHttpPeer::start(
    const std::filesystem::path& dir) {
  std::unique_ptr<PythonHttpPeer> peer(new PythonHttpPeer());
  GErrorSlot error;
  // Unbuffered, so that its first line ("Serving HTTP on 127.0.0.1 port N ...") comes at once.
  peer->process_.reset(
      g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                     G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                       error.out(), "python3", "-u", "-m", "http.server", "0", "--bind",
                       "127.0.0.1", "--directory", dir.c_str(), nullptr));
  if (!peer->process_) return "cannot start python3 -m http.server: " + error.message();
  const base::GRef<GDataInputStream> lines(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(peer->process_.get())));
  const base::GChars line(
      g_data_input_stream_read_line_utf8(lines.get(), nullptr, nullptr, nullptr));
  std::cmatch port;
  if (!line || !std::regex_search(line.get(), port, std::regex(R"(port (\d+))"))) {
    return std::string("python3 -m http.server did not say where it listens");
  }
  peer->port_ = static_cast<std::uint16_t>(std::stoi(port[1].str()));
  return peer;
}

PythonHttpPeer::~PythonHttpPeer() {
  if (!process_) return;
  g_subprocess_force_exit(process_.get());
  // Killing does not wait; this does, so the child is gone when the destructor returns.
  g_subprocess_wait(process_.get(), nullptr, nullptr);
}

}  // namespace pavaro::testing
