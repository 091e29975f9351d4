/*
 * Checks how the device nodes in a folder and a few environment variables decide whether drawing
 * goes to the CPU. Each test uses a scratch folder in place of the real device folder and begins
 * with those variables unset, because choose_rendering both reads and writes the process's
 * environment. The EGL tests follow the list of driver files from egl_vendor_files into the
 * RenderingChoice, where it waits until hand_egl_to_web_processes puts it into the environment.
 */
#include "host/gtk/rendering_choice.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pavaro::host::gtk {
namespace {

namespace fs = std::filesystem;

class RenderingChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the folders of tests running at once apart.
    dri_ = fs::temp_directory_path() /
           ("pavaro-rendering-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dri_);
    for (const char* name : variables) {
      // The value is copied into a string before the variable is unset, as g_getenv's pointer may
      // not outlive a change. A variable that was not set leaves no entry.
      if (const char* value = g_getenv(name)) saved_.emplace_back(name, value);
      g_unsetenv(name);
    }
  }
  void TearDown() override {
    fs::remove_all(dri_);
    // Unsetting all of them first removes what choose_rendering added; restoring the saved ones
    // alone would leave those behind for the next test.
    for (const char* name : variables) g_unsetenv(name);
    for (const auto& [name, value] : saved_) g_setenv(name.c_str(), value.c_str(), TRUE);
  }
  void add_node(const std::string& name,
                fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(dri_ / name).put('\0');
    // The mode is set after the write, so that even a node with no permissions can be created.
    fs::permissions(dri_ / name, permissions);
  }

  // A folder of EGL driver files named `names`, made under the test's scratch folder.
  fs::path vendor_dir(const std::string& dir, std::initializer_list<const char*> names) {
    // May be called again for the same folder: an existing folder is accepted and its files are
    // rewritten, which the loop over EGL cases relies on.
    fs::create_directories(dri_ / dir);
    for (const char* name : names) std::ofstream(dri_ / dir / name) << "{}";
    return dri_ / dir;
  }

  // A variable that a test sets or checks has to be listed here, or its value leaks between tests
  // and from the developer's own session.
  static constexpr const char* variables[] = {
      "GSK_RENDERER", "GDK_DEBUG", "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
      "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS"};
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
  // The other nodes are still there, so one openable render node is enough, whatever lies beside
  // it.
  add_node("renderD128");
  EXPECT_TRUE(has_gpu_render_node(dri_));
}

TEST_F(RenderingChoiceTest, WithoutAGpuBothToolkitsDrawOnTheCpu) {
  EXPECT_TRUE(choose_rendering(dri_).cpu_only);
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-disable");
  EXPECT_STREQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
}

// The answer stays cpu_only although "ngl" asks GTK for OpenGL: it tells that no render node was
// found, not which renderer the variables name.
TEST_F(RenderingChoiceTest, WhatTheUserSetIsKept) {
  g_setenv("GSK_RENDERER", "ngl", TRUE);
  g_setenv("GDK_DEBUG", "interactive", TRUE);
  EXPECT_TRUE(choose_rendering(dri_).cpu_only);
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "ngl");
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "interactive");
}

// Names are sorted within a folder only: 05_z.json would sort before 10_a.json, yet comes last
// because its folder is given second. The files are created out of order, and notes.txt and the
// missing folder add nothing.
TEST_F(RenderingChoiceTest, EglDriverFilesAreListedFolderByFolderInNameOrder) {
  const fs::path first = vendor_dir("etc", {"50_b.json", "10_a.json", "notes.txt"});
  const fs::path second = vendor_dir("share", {"05_z.json"});
  EXPECT_EQ(egl_vendor_files({first, dri_ / "missing", second}),
            (first / "10_a.json").string() + ":" + (first / "50_b.json").string() + ":" +
                (second / "05_z.json").string());
  EXPECT_EQ(egl_vendor_files({dri_ / "missing"}), "");
}

TEST_F(RenderingChoiceTest, DrawingOnTheCpuThisProcessLeavesEglToTheWebProcesses) {
  const fs::path vendors = vendor_dir("vendors", {"50_mesa.json"});
  const RenderingChoice choice = choose_rendering(dri_, {vendors});
  EXPECT_EQ(choice.hidden_egl_vendors, (vendors / "50_mesa.json").string());
  EXPECT_STREQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), "");
  hand_egl_to_web_processes(choice);
  EXPECT_EQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), choice.hidden_egl_vendors);
}

TEST_F(RenderingChoiceTest, EglStaysVisibleWhenGtkMayNeedItOrTheUserChoseDrivers) {
  const struct {
    const char* name;
    const char* variable;
    const char* value;
  } cases[] = {
      {"GTK drawing with OpenGL", "GSK_RENDERER", "ngl"},
      {"drivers chosen by file", "__EGL_VENDOR_LIBRARY_FILENAMES", "/opt/gl/vendor.json"},
      {"drivers chosen by folder", "__EGL_VENDOR_LIBRARY_DIRS", "/opt/gl"},
      {"no driver files at all", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's choose_rendering may have set variables itself, and those would now pass
    // for the user's choice.
    for (const char* name : variables) g_unsetenv(name);
    if (c.variable != nullptr) g_setenv(c.variable, c.value, TRUE);
    // The last case names a folder that is never made, so there is no driver file to hide.
    const fs::path vendors =
        c.variable != nullptr ? vendor_dir("vendors", {"50_mesa.json"}) : dri_ / "empty";
    // Tells an unset variable from one set to an empty value, and keeps a copy that later changes
    // to the environment cannot touch.
    const auto files = [] {
      const char* value = g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto before = files();
    const RenderingChoice choice = choose_rendering(dri_, {vendors});
    EXPECT_TRUE(choice.cpu_only);
    EXPECT_EQ(choice.hidden_egl_vendors, "");
    EXPECT_EQ(files(), before);
  }
}

TEST_F(RenderingChoiceTest, WithAGpuNothingChanges) {
  add_node("renderD128");
  const RenderingChoice choice = choose_rendering(dri_, {vendor_dir("vendors", {"50_mesa.json"})});
  EXPECT_FALSE(choice.cpu_only);
  EXPECT_EQ(choice.hidden_egl_vendors, "");
  EXPECT_EQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), nullptr);
  EXPECT_EQ(g_getenv("GSK_RENDERER"), nullptr);
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
}

}  // namespace
}  // namespace pavaro::host::gtk
