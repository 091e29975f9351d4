// Calls through `dispatch` against a real vdir store in a temporary folder, with the user's
// access decisions in that folder answered yes on first asking.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "calendar/privacy/privacy_gate.h"
#include "calendar/vdir/vdir_store.h"
#include "desktop/src/bridge/bridge.h"
#include "tests/support/allowing_prompter.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::bridge {

inline void PrintTo(const Reply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.text;
}

}  // namespace pavaro::bridge

namespace pavaro::bridge::testing {

using pavaro::testing::AllowingPrompter;

class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() {
    auto gate = std::make_shared<calendar::PrivacyGate>(folder_.path() / "access.json",
                                                        std::make_shared<AllowingPrompter>());
    settings_.open_store = [root = root(), gate]() -> std::unique_ptr<calendar::Store> {
      return std::make_unique<calendar::vdir::VdirStore>(root, gate);
    };
  }

  std::filesystem::path root() const { return folder_.path() / "calendars"; }

  Reply call(std::string_view op, const nlohmann::json& arg) const {
    return dispatch(op, arg.dump(), settings_);
  }
  // The success text of a call, failing the test on a failure.
  std::string ok(std::string_view op, const nlohmann::json& arg) const {
    const Reply reply = call(op, arg);
    EXPECT_TRUE(reply.ok) << op << " " << arg.dump() << ": " << reply.text;
    return reply.text;
  }
  nlohmann::json listed(std::string_view op, const nlohmann::json& arg) const {
    return nlohmann::json::parse(ok(op, arg));
  }
  std::string added(std::string_view op, const nlohmann::json& arg) const {
    const nlohmann::json reply = nlohmann::json::parse(ok(op, arg));
    EXPECT_EQ(reply.size(), 1U) << reply.dump();
    return reply.value("id", "");
  }

  pavaro::testing::TemporaryFolder folder_{"pavaro-operations"};
  BridgeSettings settings_;
};

}  // namespace pavaro::bridge::testing
