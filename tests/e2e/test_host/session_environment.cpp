#include "tests/e2e/test_host/session_environment.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pavaro::testing {
namespace {

bool unset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

// Reads one line from `fd`, then closes it.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  close(fd);
  return line;
}

// Starts `command` as a child that ends with this process, its standard output sent to
// standard error (so services it starts never write into our results), and returns the first
// line it writes to the descriptor it is told about through "{fd}" in its arguments.
// A command without "{fd}" gets no descriptor, and the answer is empty at once.
// `environment` holds NAME=VALUE settings for the child alone.
std::string start_server(std::vector<std::string> command,
                         const std::vector<std::string>& environment = {}) {
  int ready[2];
  if (pipe(ready) != 0) return {};
  const pid_t server = fork();
  if (server < 0) return {};
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    bool told = false;
    for (auto& arg : command) {
      if (const auto at = arg.find("{fd}"); at != std::string::npos) {
        arg.replace(at, 4, std::to_string(ready[1]));
        told = true;
      }
      argv.push_back(arg.data());
    }
    if (!told) close(ready[1]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ready[1]);
  return read_line(ready[0]);
}

// A folder for the compositor's socket when the environment names none: one per user, private.
bool ensure_runtime_dir() {
  if (!unset("XDG_RUNTIME_DIR")) return true;
  const std::string dir = "/tmp/pavaro-test-runtime-" + std::to_string(getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  if (::lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
      (status.st_mode & 077) != 0) {
    return false;
  }
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  return true;
}

// True once a Wayland server listens on `socket`: its socket takes a connection.
bool accepts_connections(const std::string& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.size() >= sizeof(address.sun_path)) return false;
  socket.copy(address.sun_path, socket.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// Waits until a Wayland server listens on `name` in XDG_RUNTIME_DIR, then points GTK at it
// and away from any X server.
bool use_wayland_server(const std::string& name, const char* program) {
  const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!accepts_connections(socket)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s did not start\n", program);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A name in XDG_RUNTIME_DIR, not a path: WebKit's sandbox lends its web processes the
  // socket found there under that name.
  setenv("WAYLAND_DISPLAY", name.c_str(), 1);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
  return true;
}

// GNOME's compositor, headless with one virtual 1600×1000 monitor and no X server, on a session
// bus of its own (its input and screen-cast services would clash with another compositor's on a
// shared bus; `compositor_bus()` names it).
bool start_mutter() {
  const std::string bus =
      start_server({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address={fd}"});
  if (bus.empty()) {
    std::fprintf(stderr, "dbus-daemon did not start for the compositor\n");
    return false;
  }
  const std::string name = "pavaro-test-" + std::to_string(getpid());
  // mutter writes nothing once it listens, so the socket itself tells.
  start_server({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1600x1000",
                "--wayland-display", name},
               {"DBUS_SESSION_BUS_ADDRESS=" + bus});
  if (!use_wayland_server(name, "mutter")) return false;
  setenv("PAVARO_TEST_COMPOSITOR_BUS", bus.c_str(), 1);
  return true;
}

// weston's headless output, drawn on the CPU, with its screenshooter open to any client.
bool start_weston() {
  const std::string name = "pavaro-test-weston-" + std::to_string(getpid());
  start_server({"weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                "--width=1600", "--height=1000", "--idle-time=0", "--socket=" + name});
  if (!use_wayland_server(name, "weston")) return false;
  setenv("PAVARO_TEST_COMPOSITOR", "weston", 1);
  return true;
}

}  // namespace

bool wayland_wanted() {
  const char* kind = std::getenv("PAVARO_TEST_DISPLAY");
  return kind != nullptr && std::string_view(kind) == "wayland";
}

bool on_weston() {
  const char* compositor = std::getenv("PAVARO_TEST_COMPOSITOR");
  return compositor != nullptr && std::string_view(compositor) == "weston";
}

std::string compositor_bus() {
  const char* bus = std::getenv("PAVARO_TEST_COMPOSITOR_BUS");
  return bus != nullptr ? bus : "";
}

bool ensure_session_bus() {
  if (!unset("DBUS_SESSION_BUS_ADDRESS")) return true;
  const std::string address =
      start_server({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address={fd}"});
  if (address.empty()) {
    std::fprintf(stderr, "dbus-daemon did not start\n");
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return true;
}

bool start_own_session_bus() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return ensure_session_bus();
}

bool ensure_display(Screen screen) {
  if (wayland_wanted()) {
    if (!unset("WAYLAND_DISPLAY")) return true;
    if (!ensure_runtime_dir()) {
      std::fprintf(stderr, "no private XDG_RUNTIME_DIR for the compositor\n");
      return false;
    }
    return screen == Screen::readable ? start_weston() : start_mutter();
  }
  if (!unset("DISPLAY") || !unset("WAYLAND_DISPLAY")) return true;
  // Xvfb picks a free display number itself (its sockets are in the abstract namespace, so two
  // servers never share one) and writes it once it takes clients. By default an X server
  // resets whenever its last client leaves, and refuses connections while it does: a test that
  // polls the screen with short connections would make the application's own connection fail.
  const std::string number = start_server({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp",
                                           "-noreset", "-screen", "0", "1600x1000x24"});
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

}  // namespace pavaro::testing
