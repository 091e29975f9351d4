/*
 * Answers a host's D-Bus calls from a tree of menu nodes. GDBus calls on_method, which looks nodes
 * up by id, turns them into variants through layout and properties, and passes clicks to the
 * activate callback. Nothing is cached: each reply is built from the tree as it stands, so a
 * change to the tree shows up when the host next asks, and changed() is what prompts it to ask. Id
 * 0 means the root throughout; it is handled apart because the search covers descendants only.
 * Builders hand back floating variants, which the enclosing variant normally takes over.
 */
#include "host/gtk/dbus_menu.h"

#include <gtk/gtk.h>

#include "host/gtk/image_data.h"

namespace pavaro::host::gtk {
namespace {

// GDBus checks incoming calls against these signatures before on_method runs, so the format
// strings used there to unpack parameters and build replies must match the types here. Changing an
// argument means changing both.
constexpr const char* interface_xml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed on the first call and kept for the life of the process. The returned interface belongs
  // to this node, so the node must not be freed while an object is registered with it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  return node->interfaces[0];
}

std::int32_t id_of(const MenuNode& node) {
  // Ids travel as signed 32-bit integers, so the mask drops the top bit and keeps them from being
  // negative: serial 0x80000005 becomes 5. Serials that differ only above bit 30 share an id.
  return static_cast<std::int32_t>(node.serial & 0x7FFFFFFF);
}

// dbusmenu marks the mnemonic with "_" as GTK does; a literal one is doubled.
std::string label_of(const std::string& text) {
  std::string label;
  for (char c : text) {
    // Adds the extra underscore before copying the character itself, so "save_as" becomes
    // "save__as" and the host shows one underscore instead of taking the "a" as a mnemonic.
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

// Searches depth first, testing each child before its own children, and returns the first match.
// The starting node itself is not tested, so the menu's root cannot be found this way and callers
// deal with id 0 themselves. Null means that no descendant has the id.
std::shared_ptr<MenuNode> find_in(const std::shared_ptr<MenuNode>& node, std::int32_t id) {
  if (!node) return nullptr;
  for (const auto& child : node->children) {
    if (id_of(*child) == id) return child;
    if (auto deeper = find_in(child, id)) return deeper;
  }
  return nullptr;
}

}  // namespace

DbusMenu::DbusMenu(GDBusConnection* bus, std::string path, Activate activate)
    : bus_(bus), path_(std::move(path)), activate_(std::move(activate)) {
  // The third entry, the property setter, is null because the properties in the interface are
  // read-only.
  static const GDBusInterfaceVTable calls{
      &DbusMenu::on_method, &DbusMenu::on_property, nullptr, {}};
  // GDBus keeps the bare `this` pointer and hands it back to on_method, so the object must stay at
  // one address until the destructor unregisters it. No reference is taken on the bus here, so the
  // connection has to outlive this object. A failed registration leaves 0, which registered()
  // reports and the destructor skips.
  registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), interface_info(), &calls,
                                                    this, nullptr, nullptr);
}

DbusMenu::~DbusMenu() {
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
}

void DbusMenu::set_menu(std::shared_ptr<MenuNode> menu) {
  // The new tree is stored before the announcement, so a host that reacts to the signal reads the
  // new items. A null menu is allowed and leaves a root without children.
  menu_ = std::move(menu);
  changed();
}

void DbusMenu::changed() {
  // Raised before the signal goes out, so the announced number equals the one GetLayout then
  // returns. The count starts at 1, so the first menu is announced as revision 2. Parent 0 in the
  // signal makes hosts reread from the root, and the null destination broadcasts it.
  ++revision_;
  g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), "com.canonical.dbusmenu",
                                "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
}

std::shared_ptr<MenuNode> DbusMenu::find(std::int32_t id) const {
  return find_in(menu_, id);
}

// Builds the full property set and returns it floating; the caller must place it in another
// variant or sink it. A null node stands for the root, which has no label or state and is
// described only as a submenu.
GVariant* DbusMenu::properties(const MenuNode* node) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (!node) {
    g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  // Separators leave early with nothing but their type, since the text, state and icon below do
  // not apply to them.
  if (node->node_kind == MenuKind::separator) {
    g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  g_variant_builder_add(&builder, "{sv}", "label",
                        g_variant_new_string(label_of(node->text).c_str()));
  g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(node->enabled));
  g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
  if (node->holds_items()) {
    g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
  }
  if (node->node_kind == MenuKind::check) {
    g_variant_builder_add(&builder, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
    g_variant_builder_add(&builder, "{sv}", "toggle-state", g_variant_new_int32(node->checked));
  }
  if (!node->accelerator.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    // An accelerator that GTK cannot parse is left out, and the item is still shown. The parsed
    // form is rewritten as modifier names followed by the key: "<Control><Shift>s" gives
    // "Control", "Shift", "s".
    if (gtk_accelerator_parse(node->accelerator.c_str(), &key, &mods)) {
      GVariantBuilder keys;
      g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
      if (mods & GDK_CONTROL_MASK) g_variant_builder_add(&keys, "s", "Control");
      if (mods & GDK_ALT_MASK) g_variant_builder_add(&keys, "s", "Alt");
      if (mods & GDK_SHIFT_MASK) g_variant_builder_add(&keys, "s", "Shift");
      if (mods & GDK_SUPER_MASK) g_variant_builder_add(&keys, "s", "Super");
      const char* name = gdk_keyval_name(key);
      g_variant_builder_add(&keys, "s", name ? name : "");
      GVariant* one = g_variant_builder_end(&keys);
      // The protocol's shortcut is a list of key combinations, so the single combination is
      // wrapped in an outer array of one element.
      g_variant_builder_add(&builder, "{sv}", "shortcut", g_variant_new_array(nullptr, &one, 1));
    }
  }
  if (node->icon) {
    auto texture = texture_of(node->icon->image);
    // The icon is sent as PNG data inside the reply, so the host needs no file or theme entry for
    // it. The variant takes its own reference on the bytes, which lets the handle release its one
    // at the end of the block.
    auto png = base::GHandle<GBytes, g_bytes_unref>(gdk_texture_save_to_png_bytes(texture.get()));
    g_variant_builder_add(&builder, "{sv}", "icon-data",
                          g_variant_new_from_bytes(G_VARIANT_TYPE("ay"), png.get(), TRUE));
  }
  return g_variant_builder_end(&builder);
}

// Calls itself for each child with one level less, and stops descending at depth 0: depth 0 gives
// the item alone, 1 adds its direct children. A node cut off there still gets an empty child list,
// because the reply type requires one.
GVariant* DbusMenu::layout(const MenuNode* node, std::int32_t id, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (node && depth != 0) {
    for (const auto& child : node->children) {
      g_variant_builder_add(&children, "v", layout(child.get(), id_of(*child), depth - 1));
    }
  }
  // The "@" takes over the floating variant from properties, and "av" consumes the children
  // builder, so neither needs freeing here.
  return g_variant_new("(i@a{sv}av)", id, properties(id == 0 ? nullptr : node), &children);
}

void DbusMenu::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<DbusMenu*>(data);
  const std::string_view name(method);
  if (name == "GetLayout") {
    std::int32_t parent = 0;
    std::int32_t depth = -1;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
    std::shared_ptr<MenuNode> node = parent == 0 ? self.menu_ : self.find(parent);
    // Only a nonzero id can be missing. The root is answered even before a menu is set, as an item
    // with no children.
    if (parent != 0 && !node) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                 "no such menu item");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(u@(ia{sv}av))", self.revision_,
                      self.layout(node.get(), parent, depth < 0 ? max_menu_depth + 1 : depth)));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    std::int32_t id = 0;
    while (g_variant_iter_loop(ids, "i", &id)) {
      auto node = id == 0 ? self.menu_ : self.find(id);
      // Unknown ids are left out of the answer without failing the call: for ids 0, 7 and 99,
      // where 99 has gone, the reply holds two entries.
      if (id != 0 && !node) continue;
      g_variant_builder_add(&result, "(i@a{sv})", id,
                            self.properties(id == 0 ? nullptr : node.get()));
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
  } else if (name == "GetProperty") {
    std::int32_t id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    auto node = id == 0 ? self.menu_ : self.find(id);
    GVariant* all = self.properties(id == 0 ? nullptr : node.get());
    // The set is floating and nothing else takes it over here, so it is sunk in order to be
    // released after the lookup. The value found carries its own reference, survives that release,
    // and is released once the reply holds it.
    g_variant_ref_sink(all);
    GVariant* value = g_variant_lookup_value(all, property, nullptr);
    g_variant_unref(all);
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                 "no such property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event" || name == "EventGroup") {
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Shared by the single and grouped calls. Unknown ids are collected as errors; a disabled item
    // or an event other than "clicked" is ignored without one. The local shared pointer keeps the
    // node alive even if the callback replaces the menu.
    const auto handle = [&](std::int32_t id, const char* event) {
      auto node = self.find(id);
      if (!node) {
        g_variant_builder_add(&errors, "i", id);
        return;
      }
      if (std::string_view(event) == "clicked" && node->enabled && self.activate_) {
        self.activate_(node);
      }
    };
    if (name == "Event") {
      std::int32_t id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      handle(id, event);
      // Event has no return value, so the collected errors are dropped; the builder must still be
      // cleared to free its memory.
      g_variant_builder_clear(&errors);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      std::int32_t id = 0;
      const char* event = nullptr;
      GVariant* event_data = nullptr;
      guint32 time = 0;
      // The loop frees the previous event's data on each pass and at the end, so the body must not
      // keep or free it, nor leave the loop early.
      while (g_variant_iter_loop(events, "(i&svu)", &id, &event, &event_data, &time))
        handle(id, event);
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    }
  } else if (name == "AboutToShow") {
    // Reports that no reread is needed before showing, since changes are announced through
    // changed() instead.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

GVariant* DbusMenu::on_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError**, gpointer) {
  // These values are the same for every menu, so the instance pointer is not used.
  const std::string_view property(name);
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace pavaro::host::gtk
