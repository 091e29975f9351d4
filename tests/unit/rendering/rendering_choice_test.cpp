/*
 * Checks that a folder's render nodes decide between CPU and GPU drawing, and which variables
 * choose_rendering sets as a result. The fixture puts a scratch folder in place of the device
 * folder and unsets the three variables before each test, since they are shared by the whole
 * process and a value left over would count as the user's own.
 */
#include "host/gtk/rendering_choice.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pavaro::host::gtk {
namespace {

namespace fs = std::filesystem;

class RenderingChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dri_ = fs::temp_directory_path() /
           ("pavaro-rendering-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dri_);
    for (const char* name : variables) {
      // Saved as a copy, because the pointer from g_getenv may not survive the unset that follows.
      if (const char* value = g_getenv(name)) saved_.emplace_back(name, value);
      g_unsetenv(name);
    }
  }
  void TearDown() override {
    fs::remove_all(dri_);
    // Removes what the code under test has set, including variables that had no value before and
    // so have no saved entry.
    for (const char* name : variables) g_unsetenv(name);
    for (const auto& [name, value] : saved_) g_setenv(name.c_str(), value.c_str(), TRUE);
  }
  void add_node(const std::string& name,
                fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(dri_ / name).put('\0');
    // Applied last, so that a node without any permissions can still be written first.
    fs::permissions(dri_ / name, permissions);
  }

  static constexpr const char* variables[] = {"GSK_RENDERER", "GDK_DEBUG",
                                              "WEBKIT_SKIA_ENABLE_CPU_RENDERING"};
  fs::path dri_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RenderingChoiceTest, OnlyAnOpenableRenderNodeCountsAsAGpu) {
  EXPECT_FALSE(has_gpu_render_node(dri_ / "missing"));
  EXPECT_FALSE(has_gpu_render_node(dri_));
  add_node("card0");  // a display controller alone renders nothing for us
  EXPECT_FALSE(has_gpu_render_node(dri_));
  if (::geteuid() != 0) {  // root opens anything, whatever its mode
    add_node("renderD129", fs::perms::none);
    EXPECT_FALSE(has_gpu_render_node(dri_));
  }
  add_node("renderD128");
  EXPECT_TRUE(has_gpu_render_node(dri_));
}

// The scratch folder is still empty, which counts as having no GPU.
TEST_F(RenderingChoiceTest, WithoutAGpuBothToolkitsDrawOnTheCpu) {
  EXPECT_TRUE(choose_rendering(dri_).cpu_only);
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-disable");
  EXPECT_STREQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
}

TEST_F(RenderingChoiceTest, WhatTheUserSetIsKept) {
  g_setenv("GSK_RENDERER", "ngl", TRUE);
  g_setenv("GDK_DEBUG", "interactive", TRUE);
  // Values already set do not alter the answer, only what is written to the environment.
  EXPECT_TRUE(choose_rendering(dri_).cpu_only);
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "ngl");
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "interactive");
}

// With a usable node the variables must stay unset; comparing with nullptr also catches one set to
// an empty value.
TEST_F(RenderingChoiceTest, WithAGpuNothingChanges) {
  add_node("renderD128");
  EXPECT_FALSE(choose_rendering(dri_).cpu_only);
  EXPECT_EQ(g_getenv("GSK_RENDERER"), nullptr);
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
}

}  // namespace
}  // namespace pavaro::host::gtk
