// A page's tray icon: a StatusNotifierItem on the session bus (the protocol KDE Plasma, GNOME's
// AppIndicator extension, XFCE and others host), its menu exported over dbusmenu. The item owns
// a bus name of its own and registers it with the StatusNotifierWatcher, again whenever a
// watcher appears. Event-loop thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "base/glib_handle.h"
#include "base/result.h"
#include "host/gtk/dbus_menu.h"
#include "host/gtk/menu_node.h"

namespace pavaro::host::gtk {

inline constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// Whether a StatusNotifierWatcher is on the bus now.
bool tray_watcher_present(GDBusConnection* bus);

// A connection of its own to the session bus, for one tray icon.
base::Result<base::GRef<GDBusConnection>> tray_connection();

class TrayIcon : public Resource {
 public:
  // Clicks on the icon: "left", "middle" or "right", and where on screen.
  using Click = std::function<void(TrayIcon&, const char* button, int x, int y)>;

  TrayIcon(base::GRef<GDBusConnection> bus, std::string page, std::string id, Click click,
           DbusMenu::Activate activate_item);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon() override;
  std::string_view kind() const override { return "tray icon"; }

  const std::string& page() const { return page_; }
  const std::string& id() const { return id_; }
  const std::string& bus_name() const { return bus_name_; }
  std::shared_ptr<MenuNode> menu() const { return menu_; }

  void set_icon(std::shared_ptr<ImageResource> image);
  void set_icon_name(std::string name);
  void set_template(bool template_icon) { template_ = template_icon; }
  void set_menu(std::shared_ptr<MenuNode> menu);
  void set_tooltip(std::string text);
  void set_title(std::string text);
  void set_visible(bool visible);
  void set_menu_on_left_click(bool on) { menu_on_left_click_ = on; }
  void set_menu_on_right_click(bool on) { menu_on_right_click_ = on; }
  void set_temp_dir(std::string folder) { temp_dir_ = std::move(folder); }
  // The page's menus changed: hosts read the menu again.
  void menu_changed();

 private:
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer self);
  void register_with_watcher(int attempts_left = 25);
  void signal(const char* name, GVariant* arguments = nullptr);
  GVariant* pixmaps() const;

  GDBusConnection* bus_;
  std::string page_;
  std::string id_;
  std::string bus_name_;
  Click click_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  unsigned registration_ = 0;
  unsigned owner_ = 0;
  unsigned watch_ = 0;
  std::string title_;
  std::string tooltip_;
  std::string icon_name_;
  std::shared_ptr<ImageResource> icon_;
  std::shared_ptr<MenuNode> menu_;
  bool template_ = false;
  bool visible_ = true;
  bool menu_on_left_click_ = true;
  bool menu_on_right_click_ = true;
  std::string temp_dir_;
  // Pending registration attempts hold it weakly: they end when the icon goes.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pavaro::host::gtk
