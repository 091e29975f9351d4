// Menus as pages build them: a tree of menus, submenus and items that the page holds by handle.
// The same tree is shown as GTK popover menus (the window's and the application's menu, pop-up
// menus) and exported over D-Bus for tray icons. Each node belongs to the page that made it;
// an item sits in at most one menu at a time, and no tree is deeper than `max_menu_depth`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/gtk/operations/native_objects.h"

namespace pavaro::host::gtk {

inline constexpr int max_menu_depth = 16;

enum class MenuKind { menu, submenu, item, check, separator, predefined };

class MenuNode : public Resource {
 public:
  MenuNode(MenuKind node_kind, std::string owner);
  std::string_view kind() const override;
  bool holds_items() const { return node_kind == MenuKind::menu || node_kind == MenuKind::submenu; }

  const MenuKind node_kind;
  const std::string page;      // the window label of the page that made it
  const std::uint64_t serial;  // names the node's action; unique in the run
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;       // GTK's accelerator text; "" for none
  std::string page_accelerator;  // as the page wrote it
  std::shared_ptr<ImageResource> icon;
  std::string predefined;  // the predefined item's name
  std::vector<std::shared_ptr<MenuNode>> children;
  std::weak_ptr<MenuNode> parent;
};

// A predefined item: its page name ("copy"), the action it runs and its usual text and key.
struct PredefinedItem {
  const char* name;
  const char* action;
  const char* text;
  const char* accelerator;
};
const PredefinedItem* find_predefined(std::string_view name);

// Builds a node (and its items, when the description lists them) from the page's description:
// {kind, id, text, enabled, checked, accelerator, icon, item, items}; an item of `items` is a
// handle or a description of its own. Handles are looked up in `objects` for `page`.
base::Result<std::shared_ptr<MenuNode>> make_menu_node(const NativeObjects& objects,
                                                       const std::string& page,
                                                       const nlohmann::json& spec);

// Puts `item` into `menu` at `position` (the end when it is past it), taking it out of the menu
// it was in. Refused when the item would end up inside itself or the tree too deep.
base::Result<base::Done> insert_menu_item(const std::shared_ptr<MenuNode>& menu,
                                          const std::shared_ptr<MenuNode>& item,
                                          std::size_t position);
void remove_menu_item(MenuNode& menu, const MenuNode& item);

// The node with this identifier in the tree under `menu` (depth first), or null.
std::shared_ptr<MenuNode> find_menu_item(const MenuNode& menu, std::string_view id);

// The standard menus: the application menu (About, Services, Hide, Hide Others, Quit), File,
// Edit, View, Window and Help, of predefined items.
std::shared_ptr<MenuNode> default_menu(const std::string& page, const std::string& product_name);

}  // namespace pavaro::host::gtk
