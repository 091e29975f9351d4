/*
 * Puts an icon on the session bus over a private connection and answers the tray host from the
 * icon's fields. The constructor exports the item and then watches for the watcher's name;
 * whenever that name appears the item registers, with retries if the call fails. The setters for
 * the image, texts and visibility store the value and emit a signal, on which hosts read the
 * properties again through `on_property`. Clicks arrive in `on_method` and leave through `click_`.
 * Late replies and timers check a weak pointer to `alive_` before they touch the icon.
 */
#include "host/gtk/status_notifier.h"

#include <unistd.h>

#include "base/glib_handle.h"

namespace pavaro::host::gtk {
namespace {

// Icons can share these fixed paths only because no two of them share a connection.
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this description, so the types here have to agree with what
// `on_property` returns, what `on_method` unpacks and what `signal` sends.
constexpr const char* interface_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process, since the returned interface belongs
// to the node. The node is used unchecked, so the XML has to stay well formed with this interface
// first.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  return node->interfaces[0];
}

// The process id keeps names apart between processes and the count within one: process 4321 gives
// its first two icons names ending in -4321-1 and -4321-2.
std::string next_bus_name() {
  static unsigned count = 0;
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// An empty array has no element to take its type from, so the type is spelled out. The result is
// floating: whoever it is handed to takes it over.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Asks the bus daemon rather than the watcher itself, and blocks the caller for two seconds at
// most. A timeout or an error counts as no watcher.
bool tray_watcher_present(GDBusConnection* bus) {
  auto reply = base::GHandle<GVariant, g_variant_unref>(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

// Opens a new connection instead of taking GIO's shared one, which the icon could not close
// without cutting off other users. The message-bus flag makes GDBus say hello to the daemon and so
// get the unique name that registration sends.
base::Result<base::GRef<GDBusConnection>> tray_connection() {
  GError* raw = nullptr;
  auto address = base::GChars(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!address) {
    const auto error = base::GErrorHandle(raw);
    return base::error(std::string("no session bus: ") + error->message);
  }
  auto connection = base::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  if (!connection) {
    const auto error = base::GErrorHandle(raw);
    return base::error(std::string("cannot reach the session bus: ") + error->message);
  }
  // Losing the bus then costs the tray icon, not the whole process.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

// The icon takes over the reference in `bus` and gives it up in the destructor. `bus_` is declared
// before `dbus_menu_`, so it is set by the time the menu is built on it.
TrayIcon::TrayIcon(base::GRef<GDBusConnection> bus, std::string page, std::string id, Click click,
                   DbusMenu::Activate activate_item)
    : bus_(bus.release()),
      page_(std::move(page)),
      id_(std::move(id)),
      bus_name_(next_bus_name()),
      click_(std::move(click)),
      dbus_menu_(std::make_unique<DbusMenu>(bus_, menu_path, std::move(activate_item))) {
  static const GDBusInterfaceVTable calls{
      &TrayIcon::on_method, &TrayIcon::on_property, nullptr, {}};
  // Each item has a connection and a bus name of its own, so objects of several icons never
  // meet, and the item leaves the bus (and the watcher's list) when it goes.
  owner_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                        nullptr, nullptr, nullptr, nullptr);
  // Exported before the watch below is set up, so a host that hears of the item finds its
  // properties there.
  registration_ = g_dbus_connection_register_object(bus_, item_path, interface_info(), &calls, this,
                                                    nullptr, nullptr);
  // GDBus reports a name that already has an owner as well as one that appears later, so this
  // covers a watcher started before the icon, after it, or restarted.
  watch_ = g_bus_watch_name_on_connection(
      bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<TrayIcon*>(self)->register_with_watcher();
      },
      nullptr, this, nullptr);
}

// Takes things down in the reverse of their use: the watch first, so no new registration starts,
// then the objects and the name while the connection is still open. The close runs asynchronously
// with a reference of its own, so ours can be dropped right after it.
TrayIcon::~TrayIcon() {
  // The watcher drops the item when its bus name goes.
  if (watch_) g_bus_unwatch_name(watch_);
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  dbus_menu_.reset();
  if (owner_) g_bus_unown_name(owner_);
  g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
  g_object_unref(bus_);
}

namespace {

// What a registration call carries to its reply, and from there to the retry timer. `icon` may
// dangle, so it is used only once `alive` is found unexpired.
struct Attempt {
  std::weak_ptr<bool> alive;
  TrayIcon* icon;
  int left;
};

}  // namespace

// A watcher that has just taken its name may not have its object on the bus yet: the call is
// tried again a few times.
void TrayIcon::register_with_watcher(int attempts_left) {
  // Owned by the pending call until the reply takes it back. With the default of 25 left, there
  // are up to 26 calls with 25 pauses of 200 ms, about five seconds plus the time the replies
  // take.
  auto* attempt = new Attempt{alive_, this, attempts_left};
  g_dbus_connection_call(
      bus_, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
      // The connection's unique name, which is also the sender of the item's signals: hosts
      // that match signals to items by sender then follow its changes.
      g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Attempt> tried(static_cast<Attempt*>(data));
        GError* raw = nullptr;
        auto reply = base::GHandle<GVariant, g_variant_unref>(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        const auto error = base::GErrorHandle(raw);
        // Covers both success and an icon destroyed while the call was under way; neither needs a
        // retry or a warning.
        if (!error || tried->alive.expired()) return;
        if (tried->left > 0) {
          // Ownership passes to the timer, which frees this attempt and lets
          // `register_with_watcher` make a new one with one try fewer.
          g_timeout_add_once(
              200,
              [](gpointer later) {
                std::unique_ptr<Attempt> again(static_cast<Attempt*>(later));
                if (!again->alive.expired()) again->icon->register_with_watcher(again->left - 1);
              },
              tried.release());
          return;
        }
        g_warning("the tray did not take the icon: %s", error->message);
      },
      attempt);
}

// Broadcast to every listener, as no destination is given. Null `arguments` stand for a signal
// without any; a floating variant is taken over.
void TrayIcon::signal(const char* name, GVariant* arguments) {
  g_dbus_connection_emit_signal(bus_, nullptr, item_path, item_interface, name, arguments, nullptr);
}

// An image and a theme icon name exclude each other: setting one clears the other, so a host never
// reads a stale name beside new pixels. A null image leaves the icon with neither.
void TrayIcon::set_icon(std::shared_ptr<ImageResource> image) {
  icon_ = std::move(image);
  icon_name_.clear();
  signal("NewIcon");
}

void TrayIcon::set_icon_name(std::string name) {
  icon_name_ = std::move(name);
  icon_.reset();
  signal("NewIcon");
}

// Kept here too, because `menu` and the ItemIsMenu property need it; the exported menu object gets
// the same node.
void TrayIcon::set_menu(std::shared_ptr<MenuNode> menu) {
  menu_ = menu;
  dbus_menu_->set_menu(std::move(menu));
}

void TrayIcon::menu_changed() {
  if (menu_) dbus_menu_->changed();
}

void TrayIcon::set_tooltip(std::string text) {
  tooltip_ = std::move(text);
  signal("NewToolTip");
}

void TrayIcon::set_title(std::string text) {
  title_ = std::move(text);
  signal("NewTitle");
}

// A hidden icon stays registered and only turns Passive, so showing it again needs no new
// registration. Unlike the other signals, this one carries the new value.
void TrayIcon::set_visible(bool visible) {
  visible_ = visible;
  signal("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

// Pixels as the protocol has them: ARGB32 in network byte order.
GVariant* TrayIcon::pixmaps() const {
  if (!icon_) return no_pixmaps();
  const auto& image = icon_->image;
  std::vector<std::uint8_t> argb(image.pixels.size());
  // Moves alpha from last to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30. The
  // bound `i + 3` keeps a trailing partial pixel from being read past the end.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    argb[i] = image.pixels[i + 3];
    argb[i + 1] = image.pixels[i];
    argb[i + 2] = image.pixels[i + 1];
    argb[i + 3] = image.pixels[i + 2];
  }
  // GLib copies the bytes, so `argb` may go when the method returns.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* one = g_variant_new("(ii@ay)", image.width, image.height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// Turns the protocol's three click methods into button names. GDBus has already checked the
// arguments against the XML, so the two integers can be unpacked without a test.
void TrayIcon::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<TrayIcon*>(data);
  const std::string_view name(method);
  std::int32_t x = 0;
  std::int32_t y = 0;
  const char* button = nullptr;
  if (name == "Activate") button = "left";
  if (name == "SecondaryActivate") button = "middle";
  if (name == "ContextMenu") button = "right";
  if (button) {
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answered first: the page's handling is no business of the tray host.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The callback may be empty; the click is then answered but goes nowhere.
    if (self.click_) self.click_(self, button, x, y);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);  // Scroll: nothing to do
}

// Builds each value afresh from the icon's current fields, and GDBus takes over the floating
// result. The type returned has to be the one the XML declares for that name.
GVariant* TrayIcon::on_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError**, gpointer data) {
  const auto& self = *static_cast<TrayIcon*>(data);
  const std::string_view property(name);
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(self.id_.c_str());
  if (property == "Title") return g_variant_new_string(self.title_.c_str());
  if (property == "Status") return g_variant_new_string(self.visible_ ? "Active" : "Passive");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconName") return g_variant_new_string(self.icon_name_.c_str());
  if (property == "IconPixmap") return self.pixmaps();
  if (property == "ToolTip") {
    // The text goes in the title field, with the icon name, pixmaps and description left empty.
    // The @ puts the ready-made array in as it is.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self.tooltip_.c_str(), "");
  }
  // True tells the host to open the menu on a left click instead of calling Activate, so it takes
  // both a menu and the left-click setting.
  if (property == "ItemIsMenu") {
    return g_variant_new_boolean(self.menu_ && self.menu_on_left_click_);
  }
  // The menu object is always there (empty without a menu): hosts read it whatever they are told.
  if (property == "Menu") return g_variant_new_object_path(menu_path);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  // IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName
  return g_variant_new_string("");
}

}  // namespace pavaro::host::gtk
