/*
 * Turns trees of menu nodes into GMenu models and puts them in the windows. A change to an
 * installed menu goes through `refresh`, which renders all installed menus anew, drops the actions
 * no longer used and hands models, actions and keys to the open windows. Actions outlast the
 * models: a page item's action is found again by the node's serial, so a rebuild updates it rather
 * than replacing it. Activation runs the other way, from the GTK action through a weak link to the
 * node and then as an event to the node's page.
 */
#include "host/gtk/menu_host.h"

#include <algorithm>

#include "base/json_reader.h"
#include "host/gtk/image_data.h"

namespace pavaro::host::gtk {
namespace {

// Built from the serial, not the page's `id`, because ids are the page's own text and may repeat.
// The node with serial 7 gets "item-7", which menus name as "page.item-7".
std::string action_name(const MenuNode& node) {
  return "item-" + std::to_string(node.serial);
}

// The node is held weakly, so an action does not keep a dropped menu alive. The host is a plain
// pointer and must outlive every action that carries it.
struct ActionTarget {
  MenuHost* host;
  std::weak_ptr<MenuNode> node;
};

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* target = static_cast<ActionTarget*>(data);
  if (auto node = target->node.lock()) target->host->activate(node);
}

GtkWidget* menu_button_of(GtkWindow* window) {
  return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), "pavaro-menu-button"));
}

}  // namespace

MenuHost::MenuHost(std::weak_ptr<NativeObjects> objects, std::string product_name)
    : objects_(std::move(objects)),
      product_name_(std::move(product_name)),
      actions_(base::adopt(g_simple_action_group_new())),
      app_model_(base::adopt(g_menu_new())) {}

void MenuHost::set_app_menu(std::shared_ptr<MenuNode> menu) {
  app_menu_ = std::move(menu);
  refresh();
}

// A null menu is never stored, which `refresh` relies on when it dereferences the entries. Without
// an entry, the window shows the application menu.
void MenuHost::set_window_menu(const std::string& label, std::shared_ptr<MenuNode> menu) {
  if (menu) {
    window_menus_[label] = std::move(menu);
  } else {
    window_menus_.erase(label);
  }
  refresh();
}

void MenuHost::set_help_menu(std::shared_ptr<MenuNode> menu) {
  help_menu_ = std::move(menu);
  refresh();
}

void MenuHost::set_window_list_menu(std::shared_ptr<MenuNode> menu) {
  window_list_menu_ = std::move(menu);
  refresh();
}

void MenuHost::page_gone(std::string_view page) {
  const auto theirs = [page](const std::shared_ptr<MenuNode>& node) {
    return node && node->page == page;
  };
  bool shown = false;
  for (auto* slot : {&app_menu_, &help_menu_, &window_list_menu_}) {
    if (theirs(*slot)) {
      slot->reset();
      shown = true;
    }
  }
  // `|=` does not short-circuit, so the window menus are cleared even when a slot has already
  // matched.
  shown |=
      std::erase_if(window_menus_, [&](const auto& entry) { return theirs(entry.second); }) > 0;
  std::erase_if(open_popups_, theirs);
  // Pages that never showed a menu leave the standard menus exactly as start-up made them.
  if (shown) refresh();
}

// Predefined items do not come here, because their actions are not in the "page" group. Without
// the objects there is no page to tell, so nothing changes, not even a check mark.
void MenuHost::activate(const std::shared_ptr<MenuNode>& node) {
  auto objects = objects_.lock();
  if (!objects) return;
  nlohmann::json payload = {{"id", node->id},
                            {"handle", objects->handles.handle_of(node->page, node.get())}};
  if (node->node_kind == MenuKind::check) {
    // GSimpleAction flips a boolean state by itself only when no handler is connected; one is, so
    // the flip is done here. An unchecked item goes to true, `refresh` copies that to the action,
    // and the page hears `checked` as true.
    node->checked = !node->checked;
    payload["checked"] = node->checked;
    refresh();
  }
  objects->send(node->page, menu_event, base::write_json(payload));
}

GMenuItem* MenuHost::render_item(const std::shared_ptr<MenuNode>& shared) {
  const MenuNode& node = *shared;
  GMenuItem* item = nullptr;
  if (node.node_kind == MenuKind::predefined) {
    // A predefined item names an "app." or "win." action directly, so it makes no page action and
    // the page gets no event.
    const auto* known = find_predefined(node.predefined);
    item = g_menu_item_new(node.text.c_str(), known ? known->action : nullptr);
  } else {
    const auto name = action_name(node);
    // Marks the action as in use; `refresh` removes those not marked.
    used_actions_.insert(name);
    auto* action =
        G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), name.c_str()));
    const bool check = node.node_kind == MenuKind::check;
    // An action from an earlier render is reused: its handler is still connected, and connecting
    // again would send the event twice.
    if (!action) {
      action = check ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                                    g_variant_new_boolean(node.checked))
                     : g_simple_action_new(name.c_str(), nullptr);
      auto* target = new ActionTarget{this, shared};
      g_signal_connect_data(
          action, "activate", G_CALLBACK(on_activate), target,
          [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); },
          GConnectFlags(0));
      g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(action));
      g_object_unref(action);
    }
    g_simple_action_set_enabled(action, node.enabled);
    if (check) g_simple_action_set_state(action, g_variant_new_boolean(node.checked));
    item = g_menu_item_new(node.text.c_str(), ("page." + name).c_str());
    // The flag is set only while `refresh` renders installed menus, so a pop-up's keys are shown
    // but not installed.
    if (collecting_shortcuts_ && !node.accelerator.empty()) {
      shortcuts_.emplace_back(node.accelerator, "page." + name);
    }
  }
  if (!node.accelerator.empty()) {
    g_menu_item_set_attribute(item, "accel", "s", node.accelerator.c_str());
  }
  if (node.icon) {
    auto texture = texture_of(node.icon->image);
    g_menu_item_set_icon(item, G_ICON(texture.get()));
  }
  return item;
}

// `application_bar` is true only for the top level of an installed menu; nested calls pass false,
// so a deeper submenu called "Help" is left as it is.
void MenuHost::render(GMenu* into, const MenuNode& menu, bool application_bar) {
  // Separators split a menu into sections, as GMenu draws them.
  auto section = base::adopt(g_menu_new());
  const auto close_section = [&] {
    // Empty sections are dropped, so separators at either end or in a row add nothing: A,
    // separator, separator, B gives two sections, not three.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
      g_menu_append_section(into, nullptr, G_MENU_MODEL(section.get()));
    }
    section = base::adopt(g_menu_new());
  };
  bool help_shown = false;
  bool window_shown = false;
  for (const auto& child : menu.children) {
    if (child->node_kind == MenuKind::separator) {
      close_section();
      continue;
    }
    if (child->holds_items()) {
      // The application menu's Help and Window submenus are the ones the page set, if any.
      const MenuNode* shown = child.get();
      if (application_bar && child->text == "Help" && help_menu_) {
        shown = help_menu_.get();
        help_shown = true;
      } else if (application_bar && child->text == "Window" && window_list_menu_) {
        shown = window_list_menu_.get();
        window_shown = true;
      }
      auto submenu = base::adopt(g_menu_new());
      render(submenu.get(), *shown, false);
      g_menu_append_submenu(section.get(), child->text.c_str(), G_MENU_MODEL(submenu.get()));
      continue;
    }
    auto item = base::adopt(render_item(child));
    g_menu_append_item(section.get(), item.get());
  }
  if (application_bar) {
    // A Window or Help menu that found no submenu to replace is added at the end, in this order,
    // under its fixed name.
    for (auto [menu_node, name, done] :
         {std::tuple{window_list_menu_.get(), "Window", window_shown},
          std::tuple{help_menu_.get(), "Help", help_shown}}) {
      if (!menu_node || done) continue;
      auto submenu = base::adopt(g_menu_new());
      render(submenu.get(), *menu_node, false);
      g_menu_append_submenu(section.get(), name, G_MENU_MODEL(submenu.get()));
    }
  }
  close_section();
}

void MenuHost::refresh() {
  auto objects = objects_.lock();
  if (!objects) return;
  used_actions_.clear();
  if (!standard_) standard_ = default_menu("", product_name_);
  // Fresh models each time: GTK's popover menus do not follow a model that is emptied and
  // filled again.
  shortcuts_.clear();
  collecting_shortcuts_ = true;
  app_model_ = base::adopt(g_menu_new());
  render(app_model_.get(), app_menu_ ? *app_menu_ : *standard_, true);
  window_models_.clear();
  for (const auto& [label, menu] : window_menus_) {
    auto model = base::adopt(g_menu_new());
    render(model.get(), *menu, true);
    window_models_.emplace(label, std::move(model));
  }
  collecting_shortcuts_ = false;
  // An open pop-up is rendered into a model that is thrown away, only for the effect on its
  // actions: they are marked as used and get their current state. Otherwise a change elsewhere
  // would remove the actions of a menu still on screen.
  for (const auto& popup : open_popups_) {
    auto scratch = base::adopt(g_menu_new());
    render(scratch.get(), *popup, false);
  }
  // Actions of items no longer shown go.
  gchar** names = g_action_group_list_actions(G_ACTION_GROUP(actions_.get()));
  for (gchar** name = names; name && *name; ++name) {
    if (!used_actions_.count(*name))
      g_action_map_remove_action(G_ACTION_MAP(actions_.get()), *name);
  }
  g_strfreev(names);
  show_in_windows();
  if (objects->menus_changed) objects->menus_changed();
}

void MenuHost::show_in_windows() {
  auto objects = objects_.lock();
  if (!objects || !objects->windows) return;
  for (const auto& window : objects->windows->list()) {
    gtk_widget_insert_action_group(GTK_WIDGET(window.window), "page",
                                   G_ACTION_GROUP(actions_.get()));
    install_shortcuts(window.window);
    GtkWidget* button = menu_button_of(window.window);
    if (!button) continue;
    const auto own = window_models_.find(window.label);
    GMenuModel* model =
        G_MENU_MODEL(own != window_models_.end() ? own->second.get() : app_model_.get());
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), model);
    if (GtkApplication* app = gtk_window_get_application(window.window)) {
      gtk_application_set_menubar(app, G_MENU_MODEL(app_model_.get()));
    }
  }
}

// Like the standard menus' keys: in the bubble phase, so a key the page handles itself never
// reaches them. The window's controller is replaced whenever the menus change.
void MenuHost::install_shortcuts(GtkWindow* window) {
  constexpr const char* key = "pavaro-page-shortcuts";
  // The stored pointer carries no reference; the window owns the controller and removal may
  // destroy it, so the pointer is cleared right away.
  if (auto* old = static_cast<GtkEventController*>(g_object_get_data(G_OBJECT(window), key))) {
    gtk_widget_remove_controller(GTK_WIDGET(window), old);
    g_object_set_data(G_OBJECT(window), key, nullptr);
  }
  if (shortcuts_.empty()) return;
  auto* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  for (const auto& [accelerator, action] : shortcuts_) {
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(accelerator.c_str());
    if (!trigger) continue;
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(trigger, gtk_named_action_new(action.c_str())));
  }
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  g_object_set_data(G_OBJECT(window), key, keys);
}

// Fails only when the window has no content, before anything has changed. Success means the pop-up
// was asked to show; a choice arrives later through `activate`.
base::Result<base::Done> MenuHost::popup(GtkWindow* window, const std::shared_ptr<MenuNode>& menu,
                                         std::optional<std::pair<double, double>> at) {
  GtkWidget* content = gtk_window_get_child(window);
  if (!content) return base::error("the window shows nothing to pop a menu up over");
  if (!at) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0;
    double y = 0;
    if (surface && pointer) gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
    // The surface includes the client-side shadow; the content starts inside it.
    double offset_x = 0;
    double offset_y = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &offset_x, &offset_y);
    // A pointer at (140, 96) with an offset of (20, 16) gives (120, 80).
    at = std::pair{x - offset_x, y - offset_y};
  }
  // The entry keeps the node alive while the pop-up is open and lets `refresh` keep its actions.
  open_popups_.push_back(menu);
  auto model = base::adopt(g_menu_new());
  render(model.get(), *menu, false);
  gtk_widget_insert_action_group(GTK_WIDGET(window), "page", G_ACTION_GROUP(actions_.get()));
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get()));
  gtk_widget_set_parent(popover, content);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  // The casts drop the fraction, so 12.7 becomes 12. The menu is placed below this one-pixel
  // target, with their start edges aligned.
  const GdkRectangle point{static_cast<int>(at->first), static_cast<int>(at->second), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &point);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  // `menu` serves only for comparison and is never dereferenced, so the node may be gone by then.
  struct Closing {
    MenuHost* host;
    MenuNode* menu;
  };
  g_signal_connect_data(
      popover, "closed", G_CALLBACK(+[](GtkPopover* shown, gpointer data) {
        auto* closing = static_cast<Closing*>(data);
        std::erase_if(closing->host->open_popups_,
                      [&](const auto& node) { return node.get() == closing->menu; });
        // Unparented once GTK is done with the closing popover's own signals.
        g_idle_add_once([](gpointer widget) { gtk_widget_unparent(GTK_WIDGET(widget)); }, shown);
      }),
      new Closing{this, menu.get()},
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, GConnectFlags(0));
  gtk_popover_popup(GTK_POPOVER(popover));
  return base::Done{};
}

}  // namespace pavaro::host::gtk
