// Shows the pages' menus with GTK: as the application menu (what the window's menu button
// holds), as one window's own menu, as the Help and Window submenus of the application menu, and
// as pop-up menus. Menus become GMenu models whose page items run actions of the "page" group;
// activating one sends the page a menu event. Event-loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/glib_handle.h"
#include "host/gtk/menu_node.h"

namespace pavaro::host::gtk {

// The host event a page hears when the user activates one of its menu items:
// {id, handle[, checked]}.
inline constexpr const char* menu_event = "pavaro://menu-event";

class MenuHost {
 public:
  MenuHost(std::weak_ptr<NativeObjects> objects, std::string product_name);
  MenuHost(const MenuHost&) = delete;
  MenuHost& operator=(const MenuHost&) = delete;

  // Null puts the standard menus back.
  void set_app_menu(std::shared_ptr<MenuNode> menu);
  void set_window_menu(const std::string& label, std::shared_ptr<MenuNode> menu);
  void set_help_menu(std::shared_ptr<MenuNode> menu);
  void set_window_list_menu(std::shared_ptr<MenuNode> menu);

  // Shows what the installed menus hold now; called after every change.
  void refresh();

  // Pops the menu up in `window` at (x, y) of its content, or at the pointer.
  base::Result<base::Done> popup(GtkWindow* window, const std::shared_ptr<MenuNode>& menu,
                                 std::optional<std::pair<double, double>> at);

  // Menus of that page are taken down; the standard menus come back where they were shown.
  void page_gone(std::string_view page);

  void activate(const std::shared_ptr<MenuNode>& node);

 private:
  void render(GMenu* into, const MenuNode& menu, bool application_bar);
  GMenuItem* render_item(const std::shared_ptr<MenuNode>& node);
  void show_in_windows();
  void install_shortcuts(GtkWindow* window);

  std::weak_ptr<NativeObjects> objects_;
  std::string product_name_;
  std::shared_ptr<MenuNode> standard_;
  std::shared_ptr<MenuNode> app_menu_;
  std::shared_ptr<MenuNode> help_menu_;
  std::shared_ptr<MenuNode> window_list_menu_;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus_;
  std::vector<std::shared_ptr<MenuNode>> open_popups_;
  base::GRef<GSimpleActionGroup> actions_;
  std::set<std::string> used_actions_;
  // Key equivalents of the installed menus' page items: GTK accelerator and action.
  std::vector<std::pair<std::string, std::string>> shortcuts_;
  bool collecting_shortcuts_ = false;
  base::GRef<GMenu> app_model_;
  std::map<std::string, base::GRef<GMenu>, std::less<>> window_models_;
};

}  // namespace pavaro::host::gtk
