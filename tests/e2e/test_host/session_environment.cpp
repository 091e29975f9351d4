#include "tests/e2e/test_host/session_environment.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
std::string start_server(std::vector<std::string> command) {
  int ready[2];
  if (pipe(ready) != 0) return {};
  const pid_t server = fork();
  if (server < 0) return {};
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& arg : command) {
      if (const auto at = arg.find("{fd}"); at != std::string::npos)
        arg.replace(at, 4, std::to_string(ready[1]));
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ready[1]);
  return read_line(ready[0]);
}

}  // namespace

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

bool ensure_display() {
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
