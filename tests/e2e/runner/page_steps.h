// A page that moves in steps the test sets the pace of: at each step it reads step-NAME.txt
// and then waits for go-NAME.txt.
#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/runner/host_scratch.h"

namespace pavaro::testing {

class PageSteps {
 public:
  explicit PageSteps(const HostScratch& scratch) : scratch_(scratch) {}
  bool add(const std::string& name) {
    return !scratch_.add_read_marker("step-" + name + ".txt").empty();
  }
  // Waits (up to 60 s) for the page to reach the step; false when it never does or `done`.
  bool reached(const std::string& name, const std::atomic<bool>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      if (was_read(scratch_.pages() / ("step-" + name + ".txt"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void go(const std::string& name) const {
    std::ofstream(scratch_.pages() / ("go-" + name + ".txt")) << "go\n";
  }

 private:
  const HostScratch& scratch_;
};

}  // namespace pavaro::testing
