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

}  // namespace

void ensure_session_bus(char** argv) {
  if (!unset("DBUS_SESSION_BUS_ADDRESS")) return;
  std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
  for (char** arg = argv; *arg; ++arg) command.push_back(*arg);
  command.push_back(nullptr);
  execvp(command[0], command.data());
  std::fprintf(stderr, "cannot run dbus-run-session: %s\n", std::strerror(errno));
}

bool ensure_display() {
  if (!unset("DISPLAY") || !unset("WAYLAND_DISPLAY")) return true;
  // Xvfb picks a free display number itself and writes it to the pipe once it takes clients.
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t server = fork();
  if (server < 0) return false;
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "1600x1000x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  char c = 0;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(ready[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

}  // namespace pavaro::testing
