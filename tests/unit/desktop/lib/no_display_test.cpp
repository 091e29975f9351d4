// With no display the application cannot be built: one line on standard error, then SIGABRT.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
  int status = 0;
  std::string error_output;
};

Outcome run_without_display(const char* binary) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    outcome.error_output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  waitpid(child, &outcome.status, 0);
  return outcome;
}

TEST(StartupProcess, NoDisplayWritesTheErrorAndAborts) {
  const Outcome outcome = run_without_display(PAVARO_BINARY);
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "exited normally: " << outcome.error_output;
  EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
  const std::string prefix = "error while running Pavaro: ";
  const auto line = outcome.error_output.find(prefix);
  ASSERT_NE(line, std::string::npos) << outcome.error_output;
  EXPECT_TRUE(line == 0 || outcome.error_output[line - 1] == '\n') << outcome.error_output;
  EXPECT_GT(outcome.error_output.find('\n', line), line + prefix.size())
      << "the host's error is missing";
}

}  // namespace
