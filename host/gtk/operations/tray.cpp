// The tray icons family: StatusNotifierItems made, found and removed by the page's identifier,
// with icons (pixels, or an icon name from the theme for the platform's own images), a menu,
// tooltip, title and visibility. Clicks reach the page as tray events, menu items as menu
// events.
#include <array>
#include <filesystem>
#include <map>

#include "base/json_reader.h"
#include "host/core/host_operation_rows.h"
#include "host/gtk/menu_host.h"
#include "host/gtk/operations/families.h"
#include "host/gtk/status_notifier.h"

namespace pavaro::host::gtk {
namespace {

using base::Result;
using nlohmann::json;

// The host event a page hears when the user clicks one of its tray icons:
// {id, button ("left", "middle", "right"), position {x, y}}.
constexpr const char* tray_event = "pavaro://tray-event";

// Names of the platform images pages use, and the freedesktop icon names that show them here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> native_icons{{
    {"add", "list-add"},
    {"remove", "list-remove"},
    {"refresh", "view-refresh"},
    {"stop_progress", "process-stop"},
    {"info", "dialog-information"},
    {"caution", "dialog-warning"},
    {"network", "network-workgroup"},
    {"folder", "folder"},
    {"computer", "computer"},
    {"user", "avatar-default"},
    {"user_group", "system-users"},
    {"everyone", "system-users"},
    {"trash_empty", "user-trash"},
    {"trash_full", "user-trash-full"},
    {"home", "user-home"},
    {"go_forward", "go-next"},
    {"go_back", "go-previous"},
    {"bookmarks", "user-bookmarks"},
    {"lock_locked", "changes-prevent"},
    {"lock_unlocked", "changes-allow"},
    {"status_available", "user-available"},
    {"status_unavailable", "user-busy"},
}};

// What the tray rows and the waiting tray.new calls share. Icons are kept weakly, so releasing a
// handle is enough to end an icon. There is no lock: connect_to_tray, which runs on another
// thread, works on its task alone.
struct TrayContext {
  std::shared_ptr<NativeObjects> objects;
  // Every icon alive, by page; the handle table owns them.
  std::vector<std::weak_ptr<TrayIcon>> icons;
  // How many times each window's page has gone: an icon asked for by a page that has gone
  // since is not made.
  std::map<std::string, std::uint64_t, std::less<>> pages_gone;

  // A page that has not gone yet has no entry and counts as 0. Two readings are compared for
  // equality, so a page that was replaced, say from 2 to 3, is told apart from the one that asked.
  std::uint64_t times_gone(std::string_view page) const {
    const auto found = pages_gone.find(page);
    return found == pages_gone.end() ? 0 : found->second;
  }

  std::shared_ptr<TrayIcon> find(std::string_view page, std::string_view id) {
    // Icons that ended since the last search are dropped here; this sweep keeps the list from
    // growing as icons come and go. The match below needs page and identifier together, so two
    // pages may each have an icon called main.
    std::erase_if(icons, [](const auto& icon) { return icon.expired(); });
    for (const auto& weak : icons) {
      auto icon = weak.lock();
      if (icon && icon->page() == page && icon->id() == id) return icon;
    }
    return nullptr;
  }
};

Result<std::shared_ptr<TrayIcon>> icon_argument(const TrayContext& context,
                                                const OperationCall& call) {
  auto handle = handle_argument(call.args, "handle");
  if (!handle) return handle.error();
  return context.objects->handles.find_as<TrayIcon>(call.caller.window_label, *handle,
                                                    "a tray icon");
}

// Turns the name a page gives into an icon theme name. The table is tried first: add becomes
// list-add, and user_group and everyone both become system-users. A name outside the table, such
// as folder-open, is returned as it is once its characters and length pass.
Result<std::string> native_icon_name(const std::string& name) {
  for (const auto& [page_name, theme_name] : native_icons) {
    if (page_name == name) return std::string(theme_name);
  }
  // Otherwise a name from the icon theme itself.
  const bool usable = !name.empty() && name.size() <= 255 &&
                      name.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                          "0123456789-_.") == std::string::npos;
  if (!usable) return base::error("unknown native image " + name);
  return name;
}

using IconFunction = std::function<Result<json>(TrayContext&, TrayIcon&, const OperationCall&)>;
// Builds a row's function from one that works on an icon: the handle argument is resolved first,
// and a bad one is answered without calling run. The returned function holds the context, so the
// context lives as long as its rows.
OperationFunction on_icon(const std::shared_ptr<TrayContext>& context, IconFunction run) {
  return [context, run = std::move(run)](const OperationCall& call) -> Result<json> {
    auto icon = icon_argument(*context, call);
    if (!icon) return icon.error();
    return run(*context, **icon, call);
  };
}

Result<json> set_image(TrayContext& context, TrayIcon& icon, const OperationCall& call) {
  const json* value = call.args.member("icon");
  // An explicit null takes the icon's image away. A missing argument is not the same: it falls
  // through to image_argument, which reports it as missing.
  if (value && value->is_null()) {
    icon.set_icon(nullptr);
    return json();
  }
  auto image = image_argument(*context.objects, call.caller.window_label, call.args, "icon");
  if (!image) return image.error();
  icon.set_icon(*image);
  return json();
}

Result<json> set_menu(TrayContext& context, TrayIcon& icon, const OperationCall& call) {
  const json* value = call.args.member("menu");
  if (value && value->is_null()) {
    icon.set_menu(nullptr);
    return json();
  }
  auto handle = handle_argument(call.args, "menu");
  if (!handle) return handle.error();
  auto menu =
      context.objects->handles.find_as<MenuNode>(call.caller.window_label, *handle, "a menu");
  if (!menu) return menu.error();
  // Menu items are MenuNodes as well, so a valid handle may name one that cannot hold others; only
  // a node that can is taken as the icon's menu.
  if (!(*menu)->holds_items()) {
    return base::error("resource " + std::to_string(*handle) + " is a " +
                       std::string((*menu)->kind()) + ", not a menu");
  }
  icon.set_menu(*menu);
  return json();
}

// Sets a text through the given member function, so title and tooltip share one path. A text left
// out becomes the empty string, so tray.set_title without a title replaces the old one with
// nothing.
Result<json> text_setter(TrayIcon& icon, const OperationCall& call, const char* name,
                         void (TrayIcon::*set)(std::string)) {
  auto text = call.args.optional_text(name);
  if (!text) return text.error();
  (icon.*set)(text->value_or(""));
  return json();
}

// Whether the page has no icon of that name yet.
Result<base::Done> name_free(TrayContext& context, std::string_view page, const std::string& name) {
  if (context.find(page, name)) return base::error("a tray icon with id " + name + " exists");
  return base::Done{};
}

// The icon's name: the page's id, or one of ours.
Result<std::string> icon_name(TrayContext& context, const OperationCall& call) {
  auto id = call.args.optional_text("id");
  if (!id) return id.error();
  static unsigned made = 0;
  // The counter is shared by all pages and moves on even when the page gave an id, because the
  // argument of value_or is worked out either way: after one icon with an id of its own, the next
  // one without gets tray-2.
  std::string name = id->value_or("tray-" + std::to_string(++made));
  // A made-up name is checked as well, since a page may have chosen tray-2 itself. Checking this
  // early spares a connection for a name already in use.
  if (auto free = name_free(context, call.caller.window_label, name); !free) return free.error();
  return name;
}

// Makes the icon, gives it what the page asked for and only then enters it in the handle table. On
// an error before that, neither the table nor the icons list has heard of it.
Result<json> make_icon(const std::shared_ptr<TrayContext>& context, const OperationCall& call,
                       const std::string& name, base::GRef<GDBusConnection> bus) {
  const auto& page = call.caller.window_label;
  // Another call may have taken the name while this one waited for its connection.
  if (auto free = name_free(*context, page, name); !free) return free.error();
  // The icon's callbacks hold the shared objects weakly: their handle table owns the icon, so a
  // strong pointer here would make a ring that keeps both alive. A click that comes after the
  // objects are gone does nothing.
  std::weak_ptr<NativeObjects> objects = context->objects;
  auto icon = std::make_shared<TrayIcon>(
      std::move(bus), page, name,
      [objects](TrayIcon& clicked, const char* button, int x, int y) {
        if (auto alive = objects.lock()) {
          alive->send(
              clicked.page(), tray_event,
              base::write_json(
                  {{"id", clicked.id()}, {"button", button}, {"position", {{"x", x}, {"y", y}}}}));
        }
      },
      [objects](const std::shared_ptr<MenuNode>& item) {
        if (auto alive = objects.lock(); alive && alive->menus) alive->menus->activate(item);
      });
  // Everything the page gave is checked before the icon counts as made.
  for (auto [member, set] :
       {std::pair{"title", &TrayIcon::set_title}, std::pair{"tooltip", &TrayIcon::set_tooltip}}) {
    auto applied = text_setter(*icon, call, member, set);
    if (!applied) return applied.error();
  }
  // The member is tested first because set_image treats a missing icon as an error, while tray.new
  // may leave it out. A given null still goes through and sets no image. The menu below follows
  // the same rule.
  if (call.args.member("icon")) {
    auto applied = set_image(*context, *icon, call);
    if (!applied) return applied.error();
  }
  if (call.args.member("menu")) {
    auto applied = set_menu(*context, *icon, call);
    if (!applied) return applied.error();
  }
  if (const json* left = call.args.member("menuOnLeftClick")) {
    if (!left->is_boolean()) return call.args.wrong("menuOnLeftClick", "true or false");
    icon->set_menu_on_left_click(left->get<bool>());
  }
  // From here the table owns the icon, and the handle it returns is what the page uses in later
  // calls. The icon joins the weak list after that, so a refused handle leaves no entry behind.
  auto handle = context->objects->handles.add(page, icon);
  if (!handle) return handle.error();
  context->icons.push_back(icon);
  return json(*handle);
}

// A tray.new waiting for its connection to the session bus. The connection is made, and the
// tray looked for, on a thread of GIO's pool: a session bus that is slow to answer never holds
// up the event loop.
struct PendingIcon {
  std::shared_ptr<TrayContext> context;
  Caller caller;
  Payload payload;
  ReplyChannel reply;
  std::string name;
  std::uint64_t times_gone = 0;
};

// Runs on a worker thread and answers through the task: a connection, or an error when the bus
// cannot be reached or no tray is there. It must leave the context, the reply and the icons alone,
// which belong to the event loop.
void connect_to_tray(GTask* task, gpointer, gpointer, GCancellable*) {
  auto bus = tray_connection();
  if (!bus) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", bus.error().text.c_str());
  } else if (!tray_watcher_present(bus->get())) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no system tray is available");
  } else {
    // release hands the reference to the task. g_object_unref covers the case that nobody collects
    // the result; once g_task_propagate_pointer has taken it, the reference is the receiver's.
    g_task_return_pointer(task, bus->release(), g_object_unref);
  }
}

void on_tray_connection(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the object new_icon_operation allocated, so that it is freed on every way out of
  // this function.
  const std::unique_ptr<PendingIcon> pending(static_cast<PendingIcon*>(data));
  GError* raw = nullptr;
  auto bus =
      base::adopt(static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &raw)));
  const base::GErrorHandle error(raw);
  if (!bus) {
    pending->reply.reject(error->message);
    return;
  }
  // The label alone cannot tell whether the page was replaced. If the count was 2 at the ask and
  // is 3 now, the asking page has gone, and its icon would land among the handles of the next page
  // in that window.
  if (pending->context->times_gone(pending->caller.window_label) != pending->times_gone) {
    pending->reply.reject("the page that asked for the tray icon has gone");
    return;
  }
  const Arguments args("tray.new", pending->payload);
  auto made = make_icon(pending->context, OperationCall{pending->caller, args}, pending->name,
                        std::move(bus));
  if (made) {
    pending->reply.resolve(std::move(*made));
  } else {
    pending->reply.reject(made.error().text);
  }
}

// tray.new answers once its connection is made: the arguments are read at once, the icon is
// made on the event loop when the connection is there.
HostOperation new_icon_operation(const std::shared_ptr<TrayContext>& context) {
  return [context](const Caller& caller, const Payload& payload, const ReplyChannel& reply) {
    const Arguments args("tray.new", payload);
    auto name = icon_name(*context, OperationCall{caller, args});
    if (!name) {
      reply.reject(name.error().text);
      return;
    }
    auto* pending =
        new PendingIcon{context, caller,           payload,
                        reply,   std::move(*name), context->times_gone(caller.window_label)};
    // GLib calls on_tray_connection in the main context of the thread that made the task, so the
    // icon is made back on the event loop. g_task_run_in_thread keeps its own reference, so the
    // local one may go when this function returns.
    auto task = base::adopt(g_task_new(nullptr, nullptr, on_tray_connection, pending));
    g_task_run_in_thread(task.get(), connect_to_tray);
  };
}

}  // namespace

// Hooks the tray into the shared objects and fills the table. The rows hold the context and the
// context holds the objects; the two hooks stored in the objects look back weakly, otherwise
// objects and context would keep each other alive.
void add_tray_operations(HostOperationTable& table, const std::shared_ptr<NativeObjects>& objects) {
  auto context = std::make_shared<TrayContext>();
  context->objects = objects;
  objects->on_page_gone.push_back(
      [weak = std::weak_ptr<TrayContext>(context)](std::string_view page) {
        if (auto alive = weak.lock()) ++alive->pages_gone[std::string(page)];
      });
  // This sets a single function and does not add to a list, so a later assignment would replace
  // it. Each live icon is told of a change, whichever menu it shows.
  objects->menus_changed = [weak = std::weak_ptr<TrayContext>(context)] {
    auto alive = weak.lock();
    if (!alive) return;
    for (const auto& icon : alive->icons) {
      if (auto shown = icon.lock()) shown->menu_changed();
    }
  };

  const std::array<OperationRow, 15> rows{{
      {"tray.find",
       [context](const OperationCall& call) -> Result<json> {
         auto id = call.args.text("id");
         if (!id) return id.error();
         auto icon = context->find(call.caller.window_label, *id);
         if (!icon) return json();
         return json(context->objects->handles.handle_of(call.caller.window_label, icon.get()));
       }},
      {"tray.remove",
       [context](const OperationCall& call) -> Result<json> {
         auto id = call.args.text("id");
         if (!id) return id.error();
         const auto& page = call.caller.window_label;
         auto icon = context->find(page, *id);
         if (!icon) return base::error("no tray icon with id " + *id);
         auto released = context->objects->handles.release(
             page, context->objects->handles.handle_of(page, icon.get()));
         if (!released) return released.error();
         return json();
       }},
      {"tray.set_icon", on_icon(context, set_image)},
      {"tray.set_icon_as_template",
       on_icon(context,
               [](TrayContext&, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 auto on = call.args.flag("asTemplate");
                 if (!on) return on.error();
                 icon.set_template(*on);
                 return json();
               })},
      {"tray.set_template_icon",
       on_icon(context,
               [](TrayContext& tray, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 // The template mark is set just when the icon was accepted; an error leaves the
                 // mark as it was.
                 auto set = set_image(tray, icon, call);
                 if (set) icon.set_template(true);
                 return set;
               })},
      {"tray.set_native_icon",
       on_icon(context,
               [](TrayContext&, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 auto name = call.args.text("name");
                 if (!name) return name.error();
                 auto theme_name = native_icon_name(*name);
                 if (!theme_name) return theme_name.error();
                 icon.set_icon_name(*theme_name);
                 return json(*theme_name);
               })},
      {"tray.set_menu", on_icon(context, set_menu)},
      {"tray.set_tooltip", on_icon(context,
                                   [](TrayContext&, TrayIcon& icon, const OperationCall& call) {
                                     return text_setter(icon, call, "tooltip",
                                                        &TrayIcon::set_tooltip);
                                   })},
      {"tray.set_title", on_icon(context,
                                 [](TrayContext&, TrayIcon& icon, const OperationCall& call) {
                                   return text_setter(icon, call, "title", &TrayIcon::set_title);
                                 })},
      {"tray.show", on_icon(context,
                            [](TrayContext&, TrayIcon& icon, const OperationCall&) -> Result<json> {
                              icon.set_visible(true);
                              return json();
                            })},
      {"tray.hide", on_icon(context,
                            [](TrayContext&, TrayIcon& icon, const OperationCall&) -> Result<json> {
                              icon.set_visible(false);
                              return json();
                            })},
      {"tray.set_temp_dir",
       on_icon(context,
               [](TrayContext&, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 auto folder = call.args.optional_path("path");
                 if (!folder) return folder.error();
                 // A relative path would depend on the host's working directory, so it is refused.
                 // No path at all is allowed and passes an empty string on.
                 if (*folder && !std::filesystem::path(**folder).is_absolute()) {
                   return call.args.wrong("path", "an absolute path");
                 }
                 icon.set_temp_dir(folder->value_or(""));
                 return json();
               })},
      {"tray.set_menu_on_left_click",
       on_icon(context,
               [](TrayContext&, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 auto on = call.args.flag("onLeftClick");
                 if (!on) return on.error();
                 icon.set_menu_on_left_click(*on);
                 return json();
               })},
      {"tray.set_menu_on_right_click",
       on_icon(context,
               [](TrayContext&, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 auto on = call.args.flag("onRightClick");
                 if (!on) return on.error();
                 icon.set_menu_on_right_click(*on);
                 return json();
               })},
      {"tray.show_menu",
       on_icon(context,
               [](TrayContext& tray, TrayIcon& icon, const OperationCall& call) -> Result<json> {
                 if (!icon.menu()) return base::error("the tray icon has no menu");
                 auto window =
                     target_window(*tray.objects->windows, call.args, call.caller.window_label);
                 if (!window) return window.error();
                 auto shown = tray.objects->menus->popup(window->window, icon.menu(), std::nullopt);
                 if (!shown) return shown.error();
                 return json();
               })},
  }};
  add_operation_rows(table, rows);
  // tray.new is entered apart from the rows since it needs the reply channel, to answer after its
  // function has returned.
  table.insert_or_assign("tray.new", new_icon_operation(context));
}

}  // namespace pavaro::host::gtk
