#include "base/fault.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace pavaro::base {
namespace {

TEST(FaultDeathTest, WritesTheWholeMessageThenAborts) {
  // The message is a view into a longer text: exactly its characters are written, nothing past
  // its end.
  const std::string text = "invalid configuration: version x is not a semantic versionXYZ";
  const std::string_view message(text.data(), text.size() - 3);
  EXPECT_EXIT(fault(message), testing::KilledBySignal(SIGABRT),
              "^invalid configuration: version x is not a semantic version\n$");
}

}  // namespace
}  // namespace pavaro::base
