// The menus family: menus and items made from the page's description and held by handle,
// changed, listed and searched; shown as the window's or the application's menu, as its Help or
// Window submenu, or popped up. Activated items reach the page as menu events.
#include <array>

#include "host/core/accelerator_text.h"
#include "host/core/host_operation_rows.h"
#include "host/gtk/menu_host.h"
#include "host/gtk/operations/families.h"

namespace pavaro::host::gtk {
namespace {

using base::Result;
using nlohmann::json;

// One context is shared by all the rows below, so a change made through one operation refreshes
// the same host that another operation installed a menu in.
struct MenuContext {
  std::shared_ptr<NativeObjects> objects;
  std::shared_ptr<MenuHost> host;
};

// The lookup goes by the caller's window label as well as the handle number, so a handle is read
// as belonging to the page that makes the call.
Result<std::shared_ptr<MenuNode>> node_argument(const MenuContext& context,
                                                const OperationCall& call, std::string_view name) {
  auto handle = handle_argument(call.args, name);
  if (!handle) return handle.error();
  return context.objects->handles.find_as<MenuNode>(call.caller.window_label, *handle,
                                                    "a menu or menu item");
}

// Narrows `node_argument` to nodes that can have children. A plain item, check item, separator or
// predefined item is refused here, which lets the callers use `children` without testing the kind
// again.
Result<std::shared_ptr<MenuNode>> menu_argument(const MenuContext& context,
                                                const OperationCall& call) {
  auto node = node_argument(context, call, "handle");
  if (!node) return node;
  if (!(*node)->holds_items()) {
    // Reading the handle a second time without a check is sound: `node_argument` has already
    // parsed this same argument successfully, or the function would have returned above.
    return base::error("resource " + std::to_string(*handle_argument(call.args, "handle")) +
                       " is a " + std::string((*node)->kind()) + ", not a menu");
  }
  return node;
}

// The page's handle for a node, made when the page holds none yet (an item made inline).
Result<json> handle_for(const MenuContext& context, const std::string& page,
                        const std::shared_ptr<MenuNode>& node) {
  // Reusing a handle the page already holds keeps repeated `menu.items` and `menu.find` calls from
  // adding a new handle for the same node each time.
  if (auto held = context.objects->handles.handle_of(page, node.get())) return json(held);
  auto added = context.objects->handles.add(page, node);
  if (!added) return added.error();
  return json(*added);
}

// `items` (an array) or `item`: handles or descriptions.
Result<std::vector<std::shared_ptr<MenuNode>>> items_argument(const MenuContext& context,
                                                              const OperationCall& call) {
  const json* items = call.args.member("items");
  // Declared outside the branch because `items` may point at it until the loop below is done.
  json single;
  if (!items) {
    items = call.args.member("item");
    if (!items) return call.args.missing("items");
    // A lone `item` is wrapped in a one-element array, so both spellings take the same path: an
    // `item` of 7 is handled as `items` of [7].
    single = json::array({*items});
    items = &single;
  }
  if (!items->is_array()) return call.args.wrong("items", "an array of menu items");
  std::vector<std::shared_ptr<MenuNode>> nodes;
  // All nodes are resolved before the caller inserts the first one, so a bad description in third
  // place stops the call while the menu is still as it was.
  for (const auto& spec : *items) {
    auto node = make_menu_node(*context.objects, call.caller.window_label, spec);
    if (!node) return node.error();
    nodes.push_back(*node);
  }
  return nodes;
}

// Common body of append, prepend and insert. An empty `position` means the end, which is read from
// the menu's size only after the menu has been found.
Result<json> add_items(const MenuContext& context, const OperationCall& call,
                       std::optional<std::size_t> position) {
  auto menu = menu_argument(context, call);
  if (!menu) return menu.error();
  auto items = items_argument(context, call);
  if (!items) return items.error();
  // The position moves on by one for each item, which keeps the given order: prepending [a, b] to
  // [c] puts a at 0 and b at 1, giving [a, b, c]. Without the step the result would be [b, a, c].
  std::size_t at = position.value_or((*menu)->children.size());
  for (const auto& item : *items) {
    auto inserted = insert_menu_item(*menu, item, at++);
    if (!inserted) return inserted.error();
  }
  // The tree is plain data, so what is on show follows a change only once the host is told to
  // refresh. It is done once for the whole batch.
  context.host->refresh();
  return json();
}

// Lists direct children only; a submenu appears as one entry, and its handle is used to list what
// is in it. Listing has a side effect: children made inline get their handles here.
json listed(const MenuContext& context, const std::string& page, const MenuNode& menu) {
  auto items = json::array();
  for (const auto& child : menu.children) {
    auto handle = handle_for(context, page, child);
    // A child whose handle cannot be made is still listed, with null in place of the handle.
    items.push_back({{"handle", handle ? *handle : json()},
                     {"kind", child->kind()},
                     {"id", child->id},
                     {"text", child->text}});
  }
  return items;
}

// Reads or changes one property of an item.
using ItemFunction = std::function<Result<json>(MenuNode&, const OperationCall&)>;
// Wraps a property function with the handle lookup before it and the refresh after it. The refresh
// follows any success, reads included, and is skipped on an error, so `run` must finish its checks
// before it writes to the node.
OperationFunction on_item(const std::shared_ptr<MenuContext>& context, ItemFunction run) {
  return [context, run = std::move(run)](const OperationCall& call) -> Result<json> {
    auto node = node_argument(*context, call, "handle");
    if (!node) return node.error();
    auto answer = run(**node, call);
    if (answer) context->host->refresh();
    return answer;
  };
}

// Installs the menu named by `handle`, or null for the standard one back.
using Install = std::function<void(MenuHost&, const OperationCall&, std::shared_ptr<MenuNode>)>;
// Wraps an install function so that it receives either a checked menu or a null pointer, which
// stands for going back to the standard menu.
OperationFunction installing(const std::shared_ptr<MenuContext>& context, Install install) {
  return [context, install = std::move(install)](const OperationCall& call) -> Result<json> {
    const json* handle = call.args.member("handle");
    // Only an explicit null restores the standard menu. A call without `handle` falls through to
    // `menu_argument` instead, so a forgotten argument is not taken as a wish to reset.
    if (handle && handle->is_null()) {
      install(*context->host, call, nullptr);
      return json();
    }
    auto menu = menu_argument(*context, call);
    if (!menu) return menu.error();
    install(*context->host, call, *menu);
    return json();
  };
}

}  // namespace

void add_menu_operations(HostOperationTable& table, const std::shared_ptr<NativeObjects>& objects,
                         const std::string& product_name) {
  auto context = std::make_shared<MenuContext>();
  context->objects = objects;
  context->host = std::make_shared<MenuHost>(objects, product_name);
  objects->menus = context->host;
  // The callback is stored in `objects`, so it holds the host weakly: the list does not keep the
  // host alive, and a page that goes after the host has been destroyed is ignored.
  objects->on_page_gone.push_back(
      [host = std::weak_ptr<MenuHost>(context->host)](std::string_view page) {
        if (auto shown = host.lock()) shown->page_gone(page);
      });

  const std::array<OperationRow, 22> rows{{
      {"menu.new",
       [context](const OperationCall& call) -> Result<json> {
         // Two forms are accepted: a description under `menu`, or one spread over the call's own
         // arguments. When `menu` is present the other arguments are not looked at.
         const json* spec = call.args.member("menu");
         json whole;
         if (!spec) {
           // The arguments themselves describe it; a missing kind is a menu.
           const json* all = call.args.member("kind");
           // Copies just the known description fields that are present. Arguments of {text:
           // "File"} become {text: "File", kind: "menu"}; absent fields are left out so that
           // `make_menu_node` applies its own defaults.
           whole = json::object();
           for (const char* name : {"kind", "id", "text", "enabled", "checked", "accelerator",
                                    "icon", "item", "items"}) {
             if (const json* value = call.args.member(name)) whole[name] = *value;
           }
           if (!all) whole["kind"] = "menu";
           spec = &whole;
         }
         auto node = make_menu_node(*context->objects, call.caller.window_label, *spec);
         if (!node) return node.error();
         // Only the root gets a handle here. Items described inline inside it get theirs when
         // `menu.items`, `menu.find` or `menu.remove_at` first returns them.
         auto handle = context->objects->handles.add(call.caller.window_label, *node);
         if (!handle) return handle.error();
         return json(*handle);
       }},
      {"menu.append",
       [context](const OperationCall& call) { return add_items(*context, call, std::nullopt); }},
      {"menu.prepend",
       [context](const OperationCall& call) { return add_items(*context, call, 0); }},
      {"menu.insert",
       [context](const OperationCall& call) -> Result<json> {
         auto position = call.args.whole_number("position");
         if (!position) return position.error();
         // A position past the end needs no check: `insert_menu_item` puts the item last, so
         // position 9 in a menu of two appends.
         return add_items(*context, call, static_cast<std::size_t>(*position));
       }},
      {"menu.remove",
       [context](const OperationCall& call) -> Result<json> {
         auto menu = menu_argument(*context, call);
         if (!menu) return menu.error();
         auto item = node_argument(*context, call, "item");
         if (!item) return item.error();
         // Compares with the direct parent, so an item inside a submenu must be removed through
         // that submenu's handle. An item in no menu has an empty parent, which cannot equal the
         // menu.
         if ((*item)->parent.lock() != *menu) return base::error("the item is not in that menu");
         remove_menu_item(**menu, **item);
         context->host->refresh();
         return json();
       }},
      {"menu.remove_at",
       [context](const OperationCall& call) -> Result<json> {
         auto menu = menu_argument(*context, call);
         if (!menu) return menu.error();
         auto position = call.args.whole_number("position");
         if (!position) return position.error();
         // A position past the last item answers null, not an error: with three children, 2
         // removes the last one and 3 does nothing.
         if (*position >= (*menu)->children.size()) return json();
         // A copy of the shared pointer, not a reference: removal drops the entry from `children`,
         // and the node has to outlive that.
         const auto item = (*menu)->children[*position];
         auto handle = handle_for(*context, call.caller.window_label, item);
         remove_menu_item(**menu, *item);
         context->host->refresh();
         return handle;
       }},
      {"menu.items",
       [context](const OperationCall& call) -> Result<json> {
         auto menu = menu_argument(*context, call);
         if (!menu) return menu.error();
         return listed(*context, call.caller.window_label, **menu);
       }},
      {"menu.find",
       [context](const OperationCall& call) -> Result<json> {
         auto menu = menu_argument(*context, call);
         if (!menu) return menu.error();
         auto id = call.args.text("id");
         if (!id) return id.error();
         // The search goes into submenus, so the item found may be several levels down. No match
         // answers null.
         auto found = find_menu_item(**menu, *id);
         if (!found) return json();
         return handle_for(*context, call.caller.window_label, found);
       }},
      {"menu.popup",
       [context](const OperationCall& call) -> Result<json> {
         auto menu = menu_argument(*context, call);
         if (!menu) return menu.error();
         auto window =
             target_window(*context->objects->windows, call.args, call.caller.window_label);
         if (!window) return window.error();
         std::optional<std::pair<double, double>> at;
         // Giving either coordinate makes both required, so x without y goes on to read y and
         // reports its error. With neither, `at` stays empty and the host is left to choose the
         // place.
         if (call.args.member("x") || call.args.member("y")) {
           auto x = call.args.number("x");
           if (!x) return x.error();
           auto y = call.args.number("y");
           if (!y) return y.error();
           at = std::pair{*x, *y};
         }
         auto shown = context->host->popup(window->window, *menu, at);
         if (!shown) return shown.error();
         return json();
       }},
      {"menu.make_default",
       [context, product_name](const OperationCall& call) -> Result<json> {
         // Builds the standard menu as an ordinary tree owned by the caller's page, which can be
         // changed like one it described itself. It is not shown until it is installed or popped
         // up.
         auto menu = default_menu(call.caller.window_label, product_name);
         auto handle = context->objects->handles.add(call.caller.window_label, menu);
         if (!handle) return handle.error();
         return json(*handle);
       }},
      {"menu.set_as_app_menu",
       installing(context,
                  [](MenuHost& host, const OperationCall&, std::shared_ptr<MenuNode> menu) {
                    host.set_app_menu(std::move(menu));
                  })},
      {"menu.set_as_window_menu",
       [context](const OperationCall& call) -> Result<json> {
         // The window is resolved before the menu, because the install function needs its label.
         // `label` may name another window, while `handle` is still looked up for the calling
         // page.
         auto window =
             target_window(*context->objects->windows, call.args, call.caller.window_label);
         if (!window) return window.error();
         // Builds the wrapper for this one call and runs it at once, which gives this operation
         // the same null handling as the other installs.
         return installing(context, [label = window->label](MenuHost& host, const OperationCall&,
                                                            std::shared_ptr<MenuNode> menu) {
           host.set_window_menu(label, std::move(menu));
         })(call);
       }},
      {"menu.set_as_help_menu",
       installing(context,
                  [](MenuHost& host, const OperationCall&, std::shared_ptr<MenuNode> menu) {
                    host.set_help_menu(std::move(menu));
                  })},
      {"menu.set_as_window_list_menu",
       installing(context,
                  [](MenuHost& host, const OperationCall&, std::shared_ptr<MenuNode> menu) {
                    host.set_window_list_menu(std::move(menu));
                  })},
      {"menu.is_enabled", on_item(context,
                                  [](MenuNode& node, const OperationCall&) -> Result<json> {
                                    return json(node.enabled);
                                  })},
      {"menu.set_enabled", on_item(context,
                                   [](MenuNode& node, const OperationCall& call) -> Result<json> {
                                     auto enabled = call.args.flag("enabled");
                                     if (!enabled) return enabled.error();
                                     node.enabled = *enabled;
                                     return json();
                                   })},
      {"menu.is_checked", on_item(context,
                                  [](MenuNode& node, const OperationCall&) -> Result<json> {
                                    return json(node.checked);
                                  })},
      {"menu.set_checked", on_item(context,
                                   [](MenuNode& node, const OperationCall& call) -> Result<json> {
                                     // Tested before the argument is read, so other kinds are
                                     // refused whatever they send. `menu.is_checked` has no such
                                     // test and answers the stored flag for any kind.
                                     if (node.node_kind != MenuKind::check) {
                                       return base::error(
                                           "only a check menu item carries a check mark");
                                     }
                                     auto checked = call.args.flag("checked");
                                     if (!checked) return checked.error();
                                     node.checked = *checked;
                                     return json();
                                   })},
      {"menu.set_accelerator",
       on_item(context,
               [](MenuNode& node, const OperationCall& call) -> Result<json> {
                 // An absent accelerator is treated as empty text, which clears the key.
                 auto text = call.args.optional_text("accelerator");
                 if (!text) return text.error();
                 auto gtk = gtk_accelerator_text(text->value_or(""));
                 if (!gtk) return gtk.error();
                 // The converted text is also tried on GTK's own parser, with null outputs because
                 // only the verdict matters. Empty text means no accelerator and skips the test.
                 if (!gtk->empty() && !gtk_accelerator_parse(gtk->c_str(), nullptr, nullptr)) {
                   return base::error("GTK cannot use the accelerator " + **text + " (" + *gtk +
                                      ")");
                 }
                 // Both spellings are written together, after both checks, so they keep describing
                 // the same key and a refused accelerator leaves the old one in place.
                 node.accelerator = *gtk;
                 node.page_accelerator = text->value_or("");
                 return json();
               })},
      {"menu.set_icon",
       [context](const OperationCall& call) -> Result<json> {
         auto node = node_argument(*context, call, "handle");
         if (!node) return node.error();
         const json* icon = call.args.member("icon");
         // An explicit null removes the icon; an absent `icon` goes to the image lookup instead.
         if (icon && icon->is_null()) {
           (*node)->icon.reset();
         } else {
           // The node takes a share in the image, so the icon survives the page releasing its own
           // image handle.
           auto image =
               image_argument(*context->objects, call.caller.window_label, call.args, "icon");
           if (!image) return image.error();
           (*node)->icon = *image;
         }
         context->host->refresh();
         return json();
       }},
      {"menu.set_text", on_item(context,
                                [](MenuNode& node, const OperationCall& call) -> Result<json> {
                                  auto text = call.args.text("text");
                                  if (!text) return text.error();
                                  node.text = *text;
                                  return json();
                                })},
      {"menu.text", on_item(context,
                            [](MenuNode& node, const OperationCall&) -> Result<json> {
                              return json(node.text);
                            })},
  }};
  add_operation_rows(table, rows);
}

}  // namespace pavaro::host::gtk
