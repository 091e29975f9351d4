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
#include <filesystem>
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

// A folder of this process's own, private, removed when it ends.
std::string private_folder(const char* prefix) {
  std::string dir = "/tmp/" + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return {};
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      for (const auto& folder : made) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
    });
  }
  made.push_back(dir);
  return dir;
}

// A PipeWire daemon and its session manager (which links a screen cast to its reader) in a
// runtime folder of their own, so that tests beside this one never meet its streams; they talk
// to no sound device. Answers the folder, or empty.
std::string start_pipewire(const std::string& bus) {
  std::string runtime = private_folder("pavaro-test-pipewire");
  if (runtime.empty()) return {};
  const std::vector<std::string> environment{
      "PIPEWIRE_RUNTIME_DIR=" + runtime, "XDG_RUNTIME_DIR=" + runtime,
      "XDG_STATE_HOME=" + runtime + "/state", "XDG_CONFIG_HOME=" + runtime + "/config",
      "DBUS_SESSION_BUS_ADDRESS=" + bus};
  start_server({"pipewire"}, environment);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!accepts_connections(runtime + "/pipewire-0")) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "pipewire did not start\n");
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  start_server({"wireplumber"}, environment);
  return runtime;
}

// GNOME's compositor, headless with one virtual 1600×1000 monitor and no X server, on a session
// bus of its own (its input and screen-cast services would clash with another compositor's on a
// shared bus; `compositor_bus()` names it). With `screen_cast`, a PipeWire daemon of its own
// carries what its screen-cast service records.
bool start_mutter(bool screen_cast) {
  const std::string bus =
      start_server({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address={fd}"});
  if (bus.empty()) {
    std::fprintf(stderr, "dbus-daemon did not start for the compositor\n");
    return false;
  }
  std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + bus};
  if (screen_cast) {
    const std::string pipewire = start_pipewire(bus);
    if (pipewire.empty()) return false;
    environment.push_back("PIPEWIRE_RUNTIME_DIR=" + pipewire);
    setenv("PAVARO_TEST_PIPEWIRE_RUNTIME_DIR", pipewire.c_str(), 1);
  }
  const std::string name = "pavaro-test-" + std::to_string(getpid());
  // mutter writes nothing once it listens, so the socket itself tells.
  start_server({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1600x1000",
                "--wayland-display", name},
               environment);
  if (!use_wayland_server(name, "mutter")) return false;
  setenv("PAVARO_TEST_COMPOSITOR_BUS", bus.c_str(), 1);
  return true;
}

}  // namespace

bool wayland_wanted() {
  const char* kind = std::getenv("PAVARO_TEST_DISPLAY");
  return kind != nullptr && std::string_view(kind) == "wayland";
}

std::string screen_cast_runtime() {
  const char* runtime = std::getenv("PAVARO_TEST_PIPEWIRE_RUNTIME_DIR");
  return runtime != nullptr ? runtime : "";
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
    if (!unset("WAYLAND_DISPLAY")) {
      // An earlier test of this process started the compositor, maybe without PipeWire.
      if (screen == Screen::readable && !compositor_bus().empty() &&
          screen_cast_runtime().empty()) {
        std::fprintf(stderr, "the compositor here started with no screen cast\n");
        return false;
      }
      return true;
    }
    if (!ensure_runtime_dir()) {
      std::fprintf(stderr, "no private XDG_RUNTIME_DIR for the compositor\n");
      return false;
    }
    return start_mutter(screen == Screen::readable);
  }
  if (!unset("DISPLAY") || !unset("WAYLAND_DISPLAY")) return true;
  const std::string display = start_x_server();
  if (display.empty()) return false;
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

std::string start_x_server() {
  // Xvfb picks a free display number itself (its sockets are in the abstract namespace, so two
  // servers never share one) and writes it once it takes clients. By default an X server
  // resets whenever its last client leaves, and refuses connections while it does: a test that
  // polls the screen with short connections would make the application's own connection fail.
  const std::string number = start_server({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp",
                                           "-noreset", "-screen", "0", "1600x1000x24"});
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return {};
  }
  return ":" + number;
}

}  // namespace pavaro::testing
