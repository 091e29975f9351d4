// A store on the real Evolution Data Server of this test's own session bus (see
// isolated-session), the bridge's dispatch over it, and EDS's own API (eds_peer.py) as the
// program on the other side.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calendar/eds/eds_store.h"
#include "desktop/src/bridge/bridge.h"

namespace pavaro::calendar::eds::testing {

// Runs the peer with the arguments and reads its JSON answer; fails the test when it fails.
inline nlohmann::json peer(const std::vector<std::string>& args) {
  std::string command = "/usr/bin/python3 '" PAVARO_EDS_PEER "'";
  for (const std::string& arg : args) {
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (pipe != nullptr) {
    const std::size_t got = fread(buffer, 1, sizeof buffer, pipe);
    if (got == 0) break;
    out.append(buffer, got);
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return status == 0 ? nlohmann::json::parse(out) : nlohmann::json();
}

// An iCalendar component from lines (CRLF added).
inline std::string component(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class EdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = EdsConnection::connect();
    if (!made) {
      if (!std::filesystem::exists(
              "/usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service")) {
        GTEST_SKIP() << "Evolution Data Server is not installed here (scripts/setup installs "
                        "evolution-data-server): "
                     << made.error().text;
      }
      FAIL() << made.error().text;
    }
    connection_ = *made;
    settings_.open_store = [this]() -> std::unique_ptr<Store> {
      return std::make_unique<EdsStore>(connection_, nullptr);
    };
  }

  bridge::Reply call(std::string_view op, std::string_view arg) {
    return bridge::dispatch(op, arg, settings_);
  }
  nlohmann::json ok(std::string_view op, std::string_view arg) {
    const bridge::Reply reply = call(op, arg);
    EXPECT_TRUE(reply.ok) << op << " " << arg << ": " << reply.text;
    return reply.ok ? nlohmann::json::parse(reply.text) : nlohmann::json();
  }
  // Every event of 2025, as the page lists them.
  nlohmann::json events_of_2025() {
    return ok("events", R"({"from":1735689600000,"to":1767225600000})");
  }

  std::shared_ptr<EdsConnection> connection_;
  bridge::BridgeSettings settings_;
};

}  // namespace pavaro::calendar::eds::testing
