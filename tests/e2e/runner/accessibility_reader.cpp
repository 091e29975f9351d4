/*
 * Each query runs the Python reader once as a child process and parses the JSON it prints; nothing
 * is cached, so callers see the state at that moment. `accessible_button` searches the result of
 * `accessible_windows` instead of asking separately. `share_accessibility_bus` changes this
 * process's environment, so it has to run before the queries.
 */
#include "tests/e2e/runner/accessibility_reader.h"

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* application = "app.pavaro.desktop";

json read(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"/usr/bin/python3", PAVARO_E2E_PEERS "/atspi_windows.py",
                                   application};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProgramRun run = run_program(command, {});
  // A failed run looks the same as an application with no windows: an empty array. Output that
  // isn't JSON ends there too, since parsing without exceptions gives a discarded value, which is
  // no array.
  if (run.exit_code != 0) return json::array();
  json read = json::parse(run.out, nullptr, false);
  return read.is_array() ? read : json::array();
}

}  // namespace

bool share_accessibility_bus(const HostScratch& scratch) {
  const fs::path runtime = scratch.root() / "runtime";
  std::error_code error;
  fs::create_directory(runtime, error);
  fs::permissions(runtime, fs::perms::owner_all, error);
  if (error) return false;
  for (const auto& [name, value] : scratch.environment()) setenv(name.c_str(), value.c_str(), 1);
  // Set after the loop so that the private folder wins over a value from the scratch.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return start_own_session_bus();
}

json accessible_windows() {
  return read({});
}

std::vector<std::string> accessible_texts() {
  std::vector<std::string> texts;
  for (const auto& text : read({"text"})) {
    if (text.is_string()) texts.push_back(text);
  }
  return texts;
}

std::optional<AccessibleButton> accessible_button(const std::string& name) {
  for (const auto& window : accessible_windows()) {
    for (const auto& button : window["buttons"]) {
      if (button["name"] != name && button.value("description", "") != name) continue;
      const auto& box = button["box"];
      return AccessibleButton{window["size"][0],
                              window["size"][1],
                              {box[0], box[1], box[2], box[3]},
                              button.value("focused", false)};
    }
  }
  return std::nullopt;
}

}  // namespace pavaro::testing
