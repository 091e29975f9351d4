// tray.new makes its connection to the session bus off the event loop: the call returns at once
// and the answer comes later, from the loop. A page that goes meanwhile gets no icon. The tests
// run on their own session bus (ctest's), where the test itself plays the tray's watcher.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/glib_handle.h"
#include "host/gtk/operations/families.h"

namespace pavaro::host::gtk {
namespace {

constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// A watcher that takes every item, on a connection of its own.
class Watcher {
 public:
  Watcher() {
    GError* raw = nullptr;
    bus_ = base::adopt(g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    const base::GErrorHandle error(raw);
    if (!bus_) return;
    node_ = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable calls{
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation,
           gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher", node_->interfaces[0],
                                      &calls, nullptr, nullptr, nullptr);
    auto owned = base::GHandle<GVariant, g_variant_unref>(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0U),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    guint32 answer = 0;
    if (owned) g_variant_get(owned.get(), "(u)", &answer);
    running_ = answer == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher() {
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    if (node_) g_dbus_node_info_unref(node_);
  }
  bool running() const { return running_; }

 private:
  base::GRef<GDBusConnection> bus_;
  GDBusNodeInfo* node_ = nullptr;
  bool running_ = false;
};

class TrayNewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    add_tray_operations(table_, objects_);
  }

  // Asks for an icon; the answer is written into the result once it comes.
  void ask(std::optional<CallReply>& result) {
    const Caller caller{"https://pavaro.test/", "https://pavaro.test", true, "main"};
    table_.at("tray.new")(caller, Payload(nlohmann::json{{"id", "made"}}),
                          ReplyChannel([&result](CallReply reply) { result = std::move(reply); }));
  }

  // Runs the event loop until the answer is there, for up to ten seconds.
  static bool answered(const std::optional<CallReply>& result) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!result && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return result.has_value();
  }

  HostOperationTable table_;
  std::shared_ptr<NativeObjects> objects_ = std::make_shared<NativeObjects>();
};

// One test, as the tests of a binary may run at once on one bus and the watcher's name is one.
TEST_F(TrayNewTest, AnswersFromTheLoopAndNotToAPageThatHasGone) {
  {
    std::optional<CallReply> without_tray;
    ask(without_tray);
    EXPECT_FALSE(without_tray) << "answered before the loop ran";
    ASSERT_TRUE(answered(without_tray));
    EXPECT_FALSE(without_tray->ok);
    EXPECT_EQ(without_tray->value, "no system tray is available");
  }
  const Watcher watcher;
  ASSERT_TRUE(watcher.running());
  {
    std::optional<CallReply> made;
    ask(made);
    EXPECT_FALSE(made) << "answered before the loop ran";
    ASSERT_TRUE(answered(made));
    ASSERT_TRUE(made->ok) << made->value;
    EXPECT_TRUE(made->value.is_number_unsigned()) << made->value;
    objects_->page_gone("main");
  }
  {
    std::optional<CallReply> asked;
    ask(asked);
    objects_->page_gone("main");
    ASSERT_TRUE(answered(asked));
    EXPECT_FALSE(asked->ok);
    EXPECT_EQ(asked->value, "the page that asked for the tray icon has gone");
  }
  // The window's next page may have an icon of that name.
  std::optional<CallReply> again;
  ask(again);
  ASSERT_TRUE(answered(again));
  EXPECT_TRUE(again->ok) << again->value;
  objects_->page_gone("main");
}

}  // namespace
}  // namespace pavaro::host::gtk
