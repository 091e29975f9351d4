/*
 * Runs a program through GLib and blocks until it ends, collecting both output streams. Overrides
 * go into a copy of the environment, so this process's own variables stay unchanged. A failed
 * start comes back in the result, with GLib's message in `err`.
 */
#include "tests/e2e/runner/program_run.h"

#include <sys/wait.h>

#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

namespace {

using StrvPtr = base::GHandle<char*, g_strfreev>;

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& overrides) {
  StrvPtr environment(g_get_environ());
  for (const auto& [name, value] : overrides) {
    // g_environ_setenv consumes the array and may return a moved one, hence release before reset.
    environment.reset(g_environ_setenv(environment.release(), name.c_str(), value.c_str(), TRUE));
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& word : argv) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);

  ProgramRun run;
  char* out = nullptr;
  char* err = nullptr;
  int status = 0;
  GErrorSlot error;
  run.started = g_spawn_sync(nullptr, arguments.data(), environment.get(), G_SPAWN_DEFAULT, nullptr,
                             nullptr, &out, &err, &status, error.out());
  const base::GChars out_owner(out);
  const base::GChars err_owner(err);
  if (!run.started) {
    run.err = error.message();
    return run;
  }
  run.out = out != nullptr ? out : "";
  run.err = err != nullptr ? err : "";
  // A program ended by a signal keeps the default -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace pavaro::testing
