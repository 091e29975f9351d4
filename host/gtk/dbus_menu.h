// One page menu exported over the dbusmenu protocol (com.canonical.dbusmenu), the way tray
// hosts read and show a StatusNotifierItem's menu. Item ids are the nodes' serial numbers (the
// root is 0); a host's "clicked" event activates the item as a click in the window would.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "host/gtk/menu_node.h"

namespace pavaro::host::gtk {

class DbusMenu {
 public:
  using Activate = std::function<void(const std::shared_ptr<MenuNode>&)>;

  // Registers the object at `path` on `bus`; it shows no items until a menu is set.
  DbusMenu(GDBusConnection* bus, std::string path, Activate activate);
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;
  ~DbusMenu();

  bool registered() const { return registration_ != 0; }
  void set_menu(std::shared_ptr<MenuNode> menu);
  // Tells hosts to read the layout again (items may have changed).
  void changed();

 private:
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer self);
  GVariant* layout(const MenuNode* node, std::int32_t id, int depth) const;
  GVariant* properties(const MenuNode* node) const;
  std::shared_ptr<MenuNode> find(std::int32_t id) const;

  GDBusConnection* bus_;
  std::string path_;
  Activate activate_;
  std::shared_ptr<MenuNode> menu_;
  std::uint32_t revision_ = 1;
  unsigned registration_ = 0;
};

}  // namespace pavaro::host::gtk
