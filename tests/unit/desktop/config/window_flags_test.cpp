// The window's behaviour flags reach the window host as configured: each one turned off alone
// turns off that behaviour alone.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/src/config/app_configuration.h"
#include "desktop/src/lib/host_configuration.h"

namespace pavaro::config {
namespace {

struct Flag {
  const char* name;
  bool WindowSettings::*setting;
  bool host::WindowOptions::*option;
};

class WindowFlagTest : public ::testing::TestWithParam<Flag> {};

const Flag flags[] = {
    {"centered", &WindowSettings::centered, &host::WindowOptions::centered},
    {"first_click_only_activates", &WindowSettings::first_click_only_activates,
     &host::WindowOptions::first_click_only_activates},
    {"file_drop_events", &WindowSettings::file_drop_events, &host::WindowOptions::file_drop_events},
};

host::WindowOptions window_options(BuiltConfiguration built) {
  return app::host_configuration(std::make_shared<const BuiltConfiguration>(std::move(built)))
      .window;
}

TEST_P(WindowFlagTest, TurnedOffAloneReachesTheHostAlone) {
  BuiltConfiguration built = build_app_configuration({"pavaro.test", "www.pavaro.test"});
  ASSERT_TRUE(built.app.windows.front().*GetParam().setting) << "on in the shipped configuration";
  EXPECT_TRUE(window_options(built).*GetParam().option);

  built.app.windows.front().*GetParam().setting = false;
  const host::WindowOptions options = window_options(built);
  for (const Flag& flag : flags) {
    EXPECT_EQ(options.*flag.option, flag.option != GetParam().option) << flag.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFlag, WindowFlagTest, ::testing::ValuesIn(flags),
                         [](const auto& flag) { return std::string(flag.param.name); });

}  // namespace
}  // namespace pavaro::config
