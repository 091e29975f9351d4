/*
 * Builds and edits the trees of menu nodes that MenuHost renders. A page's JSON description is
 * checked and turned into nodes recursively; a number in it stands for a node the page already
 * has, which is moved rather than copied. Linking goes through insert_menu_item, which keeps to
 * one parent per node, no cycles and a bounded depth. Parents own their children, while a child
 * refers to its parent weakly. The table of predefined items supplies actions, texts and keys,
 * both for page descriptions and for the standard menu.
 */
#include "host/gtk/menu_node.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>

#include "host/core/accelerator_text.h"

namespace pavaro::host::gtk {
namespace {

using nlohmann::json;

// Counts from 1 and does not repeat a number within a run, so serials can name actions. It takes
// no lock and relies on single-threaded use.
std::uint64_t next_serial() {
  static std::uint64_t serial = 0;
  return ++serial;
}

// Each row gives the page's name for the item, its action, default text and key. Actions and keys
// have to agree with menu_bar.cpp, which handles the keys; here they are only for display. The
// size must equal the number of rows, as a spare one would have a null name for find_predefined to
// compare.
constexpr std::array<PredefinedItem, 15> predefined_items{{
    {"about", "app.about", "About", nullptr},
    {"services", "app.services", "Services", nullptr},
    {"hide", "win.hide", "Hide", "<Control>h"},
    {"hide_others", "app.hide-others", "Hide Others", "<Control><Alt>h"},
    {"quit", "app.quit", "Quit", "<Control>q"},
    {"close_window", "win.close", "Close Window", "<Control>w"},
    {"undo", "win.undo", "Undo", "<Control>z"},
    {"redo", "win.redo", "Redo", "<Control><Shift>z"},
    {"cut", "win.cut", "Cut", "<Control>x"},
    {"copy", "win.copy", "Copy", "<Control>c"},
    {"paste", "win.paste", "Paste", "<Control>v"},
    {"select_all", "win.select-all", "Select All", "<Control>a"},
    {"fullscreen", "win.toggle-fullscreen", "Toggle Full Screen", "F11"},
    {"minimize", "win.minimize", "Minimize", "<Control>m"},
    {"maximize", "win.zoom", "Zoom", nullptr},
}};

// Levels from this node down, itself included: an item alone is 1, a submenu of plain items 2.
int height(const MenuNode& node) {
  int deepest = 0;
  for (const auto& child : node.children) deepest = std::max(deepest, height(*child));
  return 1 + deepest;
}

// Levels from the root down to this node; a node without a parent is at 1.
int depth(const MenuNode& node) {
  int levels = 1;
  for (auto up = node.parent.lock(); up; up = up->parent.lock()) ++levels;
  return levels;
}

base::Result<MenuKind> kind_of(const std::string& text) {
  static constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kinds{{
      {"menu", MenuKind::menu},
      {"submenu", MenuKind::submenu},
      {"item", MenuKind::item},
      {"check", MenuKind::check},
      {"separator", MenuKind::separator},
      {"predefined", MenuKind::predefined},
  }};
  for (const auto& [name, kind] : kinds) {
    if (name == text) return kind;
  }
  return base::error("unknown menu kind " + text +
                     " (menu, submenu, item, check, separator or predefined)");
}

base::Error wrong(std::string_view member, std::string_view what) {
  return base::error("menu member `" + std::string(member) + "` must be " + std::string(what));
}

// `level` is the depth this node will have, 1 for the outermost. It is passed down because a node
// gets its parent only after its own items are in, so depth() cannot tell yet.
base::Result<std::shared_ptr<MenuNode>> build(const NativeObjects& objects, const std::string& page,
                                              const json& spec, int level) {
  if (level > max_menu_depth) {
    return base::error("menus nest at most " + std::to_string(max_menu_depth) + " levels deep");
  }
  if (spec.is_number_unsigned()) {
    auto found =
        objects.handles.find_as<MenuNode>(page, spec.get<std::uint64_t>(), "a menu or menu item");
    if (!found) return found.error();
    // The node brings its subtree along: at level 3 with height 2 its lowest items land on level
    // 4, hence the minus one.
    if (height(**found) + level - 1 > max_menu_depth) {
      return base::error("menus nest at most " + std::to_string(max_menu_depth) + " levels deep");
    }
    return *found;
  }
  if (!spec.is_object()) return base::error("a menu item is a handle or an object");
  // In this helper and the next a null member counts as missing, while a wrong type is an error
  // rather than a fallback.
  const auto text_member = [&spec](const char* name) -> base::Result<std::string> {
    const auto found = spec.find(name);
    if (found == spec.end() || found->is_null()) return std::string();
    if (!found->is_string()) return wrong(name, "a text");
    return found->get<std::string>();
  };
  const auto flag_member = [&spec](const char* name, bool fallback) -> base::Result<bool> {
    const auto found = spec.find(name);
    if (found == spec.end() || found->is_null()) return fallback;
    if (!found->is_boolean()) return wrong(name, "true or false");
    return found->get<bool>();
  };
  auto kind_text = text_member("kind");
  if (!kind_text) return kind_text.error();
  auto kind = kind_of(kind_text->empty() ? "item" : *kind_text);
  if (!kind) return kind.error();
  auto node = std::make_shared<MenuNode>(*kind, page);
  for (auto [name, into] : {std::pair{"id", &node->id}, std::pair{"text", &node->text}}) {
    auto value = text_member(name);
    if (!value) return value.error();
    *into = std::move(*value);
  }
  auto enabled = flag_member("enabled", true);
  if (!enabled) return enabled.error();
  node->enabled = *enabled;
  auto checked = flag_member("checked", false);
  if (!checked) return checked.error();
  node->checked = *checked;
  if (*kind == MenuKind::predefined) {
    auto item = text_member("item");
    if (!item) return item.error();
    const auto* known = find_predefined(*item);
    if (!known) return base::error("unknown predefined menu item " + *item);
    node->predefined = known->name;
    // The page's own text wins over the default; an accelerator of its own, read further down,
    // replaces the one set here.
    if (node->text.empty()) node->text = known->text;
    if (known->accelerator) node->accelerator = known->accelerator;
  }
  auto accelerator = text_member("accelerator");
  if (!accelerator) return accelerator.error();
  if (!accelerator->empty()) {
    auto gtk = gtk_accelerator_text(*accelerator);
    if (!gtk) return gtk.error();
    // The converted text must also pass GTK's own parser. Checking here gives the page an error,
    // where MenuHost::install_shortcuts would just skip the key.
    if (!gtk_accelerator_parse(gtk->c_str(), nullptr, nullptr)) {
      return base::error("GTK cannot use the accelerator " + *accelerator + " (" + *gtk + ")");
    }
    node->accelerator = *gtk;
    node->page_accelerator = *accelerator;
  }
  if (const auto icon = spec.find("icon"); icon != spec.end() && !icon->is_null()) {
    if (!icon->is_number_unsigned()) return wrong("icon", "an image handle");
    auto image =
        objects.handles.find_as<ImageResource>(page, icon->get<std::uint64_t>(), "an image");
    if (!image) return image.error();
    node->icon = *image;
  }
  if (const auto items = spec.find("items"); items != spec.end() && !items->is_null()) {
    if (!node->holds_items()) return base::error("only a menu or submenu holds items");
    if (!items->is_array()) return wrong("items", "an array");
    for (const auto& item_spec : *items) {
      auto item = build(objects, page, item_spec, level + 1);
      if (!item) return item.error();
      // An item given by handle leaves its old parent here. The kind "menu" is refused as an item,
      // so only the outermost node can be one.
      auto inserted = insert_menu_item(node, *item, node->children.size());
      if (!inserted) return inserted.error();
    }
  }
  return node;
}

}  // namespace

MenuNode::MenuNode(MenuKind node_kind_, std::string owner)
    : node_kind(node_kind_), page(std::move(owner)), serial(next_serial()) {}

std::string_view MenuNode::kind() const {
  switch (node_kind) {
    case MenuKind::menu:
      return "menu";
    case MenuKind::submenu:
      return "submenu";
    case MenuKind::item:
      return "menu item";
    case MenuKind::check:
      return "check menu item";
    case MenuKind::separator:
      return "separator";
    case MenuKind::predefined:
      return "predefined menu item";
  }
  return "menu item";
}

// The pointer leads into the static table, so it stays valid; null means an unknown name.
const PredefinedItem* find_predefined(std::string_view name) {
  for (const auto& item : predefined_items) {
    if (name == item.name) return &item;
  }
  return nullptr;
}

base::Result<std::shared_ptr<MenuNode>> make_menu_node(const NativeObjects& objects,
                                                       const std::string& page, const json& spec) {
  return build(objects, page, spec, 1);
}

// The checks come before the first change, so a refused call leaves both trees as they were.
base::Result<base::Done> insert_menu_item(const std::shared_ptr<MenuNode>& menu,
                                          const std::shared_ptr<MenuNode>& item,
                                          std::size_t position) {
  if (!menu->holds_items()) return base::error("only a menu or submenu holds items");
  if (item->node_kind == MenuKind::menu) {
    return base::error("a menu cannot be an item; make it a submenu");
  }
  // Starts at `menu` itself. A cycle of owning pointers would never be freed, and height() and
  // MenuHost::render would recurse without end.
  for (auto up = menu; up; up = up->parent.lock()) {
    if (up == item) return base::error("a menu cannot hold itself");
  }
  // With `menu` at depth 2 and `item` of height 3, the lowest item would be on level 5.
  if (depth(*menu) + height(*item) > max_menu_depth) {
    return base::error("menus nest at most " + std::to_string(max_menu_depth) + " levels deep");
  }
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): keeps it alive while it moves
  const auto keep = item;
  if (auto old = item->parent.lock()) remove_menu_item(*old, *item);
  // The position counts after the removal and is clamped: in A, B, C, moving A to 1 gives B, A, C,
  // and to 3 gives B, C, A.
  position = std::min(position, menu->children.size());
  menu->children.insert(menu->children.begin() + static_cast<std::ptrdiff_t>(position), item);
  item->parent = menu;
  return base::Done{};
}

// An item that is not a direct child is left alone. The parent link is cleared before the erase,
// which may free the node and leave `item` dangling.
void remove_menu_item(MenuNode& menu, const MenuNode& item) {
  auto& children = menu.children;
  const auto found = std::find_if(children.begin(), children.end(),
                                  [&item](const auto& child) { return child.get() == &item; });
  if (found == children.end()) return;
  (*found)->parent.reset();
  children.erase(found);
}

// Searches depth first, in menu order, without testing `menu` itself. If ids repeat, the first one
// found wins.
std::shared_ptr<MenuNode> find_menu_item(const MenuNode& menu, std::string_view id) {
  for (const auto& child : menu.children) {
    if (child->id == id) return child;
    if (auto deeper = find_menu_item(*child, id)) return deeper;
  }
  return nullptr;
}

// The texts "Window" and "Help" are more than labels: MenuHost::render looks for them to put in
// the submenus a page has set.
std::shared_ptr<MenuNode> default_menu(const std::string& page, const std::string& product_name) {
  auto bar = std::make_shared<MenuNode>(MenuKind::menu, page);
  const auto submenu = [&](const std::string& text, std::initializer_list<const char*> items) {
    auto menu = std::make_shared<MenuNode>(MenuKind::submenu, page);
    menu->text = text;
    for (const char* name : items) {
      auto item = std::make_shared<MenuNode>(
          std::string_view(name) == "-" ? MenuKind::separator : MenuKind::predefined, page);
      if (const auto* known = find_predefined(name)) {
        item->predefined = known->name;
        item->text = known->text;
        if (known->accelerator) item->accelerator = known->accelerator;
      }
      (void)insert_menu_item(menu, item, menu->children.size());
    }
    (void)insert_menu_item(bar, menu, bar->children.size());
    return menu;
  };
  auto app =
      submenu(product_name, {"about", "-", "services", "-", "hide", "hide_others", "-", "quit"});
  // The indexes count separators too: "about" is 0, "hide" is 4 and "quit" is 7, so a change to
  // the list above shifts them.
  app->children[0]->text = "About " + product_name;
  app->children[4]->text = "Hide " + product_name;
  app->children[7]->text = "Quit " + product_name;
  submenu("File", {"close_window"});
  submenu("Edit", {"undo", "redo", "-", "cut", "copy", "paste", "select_all"});
  submenu("View", {"fullscreen"});
  submenu("Window", {"minimize", "maximize", "-", "close_window"});
  submenu("Help", {});
  return bar;
}

}  // namespace pavaro::host::gtk
