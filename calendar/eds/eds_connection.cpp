/*
 * Connects to the source registry and keeps a client and the last read items for each pair of
 * source and kind. A request for items goes through client(), compares the source's revision with
 * the kept one, and reads again only when they differ or the revision is empty. One mutex guards
 * both maps and the private main context. It is not recursive, so methods that call each other
 * take it in separate, short scopes, and the private helpers expect it to be held already.
 */
#include "calendar/eds/eds_connection.h"

#include <gio/gio.h>

#include "calendar/eds/source_items.h"
#include "calendar/eds_registry.h"

namespace pavaro::calendar::eds {
namespace {

const char* extension_name(SourceKind kind) {
  return kind == SourceKind::calendar ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
}

std::optional<std::string> source_color(ESource* source, SourceKind kind) {
  // Asked first because getting an extension that a source lacks would create it on that source.
  if (!e_source_has_extension(source, extension_name(kind))) return std::nullopt;
  auto* selectable =
      static_cast<ESourceSelectable*>(e_source_get_extension(source, extension_name(kind)));
  const base::GChars color(e_source_selectable_dup_color(selectable));
  if (!color || *color == '\0') return std::nullopt;
  return std::string(color.get());
}

}  // namespace

base::Result<std::shared_ptr<EdsConnection>> EdsConnection::connect() {
  if (auto answers = registry_answers(); !answers) {
    return base::error("Evolution Data Server does not answer: " + answers.error().text);
  }
  GMainContext* context = g_main_context_new();
  // GLib objects deliver their signals to the context that is the thread's default when they are
  // made. The push must therefore come before the registry is made, and the pop follows at once so
  // that the caller's thread is left as it was.
  g_main_context_push_thread_default(context);
  GError* raw_error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &raw_error);
  g_main_context_pop_thread_default(context);
  if (registry == nullptr) {
    const base::GErrorHandle error(raw_error);
    g_main_context_unref(context);
    return base::error("Evolution Data Server does not answer: " + error_message(error.get()));
  }
  // From here the connection owns the context and the registry, and its destructor releases both.
  return std::shared_ptr<EdsConnection>(new EdsConnection(context, registry));
}

// The lock is held while connecting, so threads that come first together wait for one attempt
// instead of making several. A failure is returned but not kept, so the next call tries again.
base::Result<std::shared_ptr<EdsConnection>> EdsConnection::shared() {
  static std::mutex mutex;
  static std::shared_ptr<EdsConnection> connection;
  const std::lock_guard guard(mutex);
  if (connection) return connection;
  auto made = connect();
  if (made) connection = *made;
  return made;
}

EdsConnection::EdsConnection(GMainContext* context, ESourceRegistry* registry)
    : context_(context), registry_(registry) {}

// Clients go before the registry, and both before the context, because letting them go can queue
// work on that context, which is run below before the last reference is dropped.
EdsConnection::~EdsConnection() {
  clients_.clear();
  items_.clear();
  registry_.reset();
  // What the registry and clients left queued for their context goes with it.
  if (g_main_context_acquire(context_)) {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_release(context_);
  }
  g_main_context_unref(context_);
}

// The caller holds mutex_. Runs what is ready without waiting and stops when nothing is left. If
// another thread owns the context, it returns without dispatching.
void EdsConnection::dispatch_pending() {
  if (!g_main_context_acquire(context_)) return;
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_release(context_);
}

std::vector<SourceSummary> EdsConnection::enabled_sources(SourceKind kind) {
  const std::lock_guard guard(mutex_);
  dispatch_pending();
  std::vector<SourceSummary> sources;
  const GObjectGList list(e_source_registry_list_enabled(registry_.get(), extension_name(kind)));
  for (GList* link = list.get(); link != nullptr; link = link->next) {
    auto* source = static_cast<ESource*>(link->data);
    SourceSummary summary;
    summary.uid = e_source_get_uid(source);
    const base::GChars name(e_source_dup_display_name(source));
    // A source without a display name shows its UID.
    summary.name = name ? name.get() : summary.uid;
    summary.color = source_color(source, kind);
    sources.push_back(std::move(summary));
  }
  // Clients of sources that are gone or disabled are let go.
  for (auto it = clients_.begin(); it != clients_.end();) {
    // Clients of the other kind start as listed and are kept, because the list just read says
    // nothing about them. When calendars are listed, a task list's client therefore stays.
    bool listed = it->first.second != kind;
    for (const SourceSummary& each : sources) listed = listed || each.uid == it->first.first;
    it = listed ? std::next(it) : clients_.erase(it);
  }
  return sources;
}

std::optional<std::string> EdsConnection::default_source(SourceKind kind) {
  const std::lock_guard guard(mutex_);
  dispatch_pending();
  const base::GRef<ESource> source(kind == SourceKind::calendar
                                       ? e_source_registry_ref_default_calendar(registry_.get())
                                       : e_source_registry_ref_default_task_list(registry_.get()));
  if (!source) return std::nullopt;
  return std::string(e_source_get_uid(source.get()));
}

std::string EdsConnection::display_name(const std::string& uid) {
  const std::lock_guard guard(mutex_);
  const base::GRef<ESource> source(e_source_registry_ref_source(registry_.get(), uid.c_str()));
  if (!source) return uid;
  const base::GChars name(e_source_dup_display_name(source.get()));
  return name ? std::string(name.get()) : uid;
}

// The caller holds mutex_. True only if the source exists, has the extension of this kind and is
// enabled; a calendar's UID asked for as a task list is false.
bool EdsConnection::enabled(const std::string& uid, SourceKind kind) {
  const base::GRef<ESource> source(e_source_registry_ref_source(registry_.get(), uid.c_str()));
  return source && e_source_has_extension(source.get(), extension_name(kind)) &&
         e_source_registry_check_enabled(registry_.get(), source.get());
}

// Holds the lock while connecting, so two callers never connect to the same source twice, and
// other users of the connection wait meanwhile.
base::Result<ClientPtr> EdsConnection::client(const std::string& uid, SourceKind kind) {
  const std::lock_guard guard(mutex_);
  dispatch_pending();
  if (!enabled(uid, kind)) {
    // The kept client is dropped too, so a source that is enabled again later gets a new
    // connection.
    clients_.erase({uid, kind});
    return base::error(kind == SourceKind::calendar ? "The calendar no longer exists."
                                                    : "The reminder list no longer exists.");
  }
  if (auto found = clients_.find({uid, kind}); found != clients_.end()) return found->second;
  const base::GRef<ESource> source(e_source_registry_ref_source(registry_.get(), uid.c_str()));
  // The client's signals go to our context too. A wait of (guint32)-1 does not wait for the
  // backend to come online; other values block on this generation of the library.
  g_main_context_push_thread_default(context_);
  GError* raw_error = nullptr;
  EClient* made =
      e_cal_client_connect_sync(source.get(),
                                kind == SourceKind::calendar ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS
                                                             : E_CAL_CLIENT_SOURCE_TYPE_TASKS,
                                static_cast<guint32>(-1), nullptr, &raw_error);
  g_main_context_pop_thread_default(context_);
  if (made == nullptr) {
    const base::GErrorHandle error(raw_error);
    return base::error(error_message(error.get()));
  }
  // The library returns the base type, but the object made is an ECalClient. The map and the
  // caller then share it, so erasing the entry does not take it from a caller still using it.
  ClientPtr client = base::share(reinterpret_cast<ECalClient*>(made));
  clients_[{uid, kind}] = client;
  return client;
}

// Must be called without mutex_, which settle() takes. A writable answer returns at once; a source
// that really is read-only costs the full 50 rounds of 20 ms, about one second, on each call.
bool EdsConnection::read_only(ECalClient* client) {
  auto* as_client = reinterpret_cast<EClient*>(client);
  for (int wait = 0; wait < 50 && e_client_is_readonly(as_client); ++wait) {
    settle();
    if (!e_client_is_readonly(as_client)) break;
    g_usleep(gulong{20} * 1000);
  }
  return e_client_is_readonly(as_client) != FALSE;
}

void EdsConnection::settle() {
  const std::lock_guard guard(mutex_);
  dispatch_pending();
}

// Takes the items along with the client, so the next request connects and reads anew.
void EdsConnection::forget_client(const std::string& uid, SourceKind kind) {
  const std::lock_guard guard(mutex_);
  clients_.erase({uid, kind});
  items_.erase({uid, kind});
}

base::Result<std::shared_ptr<const SourceItems>> EdsConnection::items(const std::string& uid,
                                                                      SourceKind kind) {
  // client() takes the mutex itself, so it must not be held here.
  auto connected = client(uid, kind);
  if (!connected) return connected.error();
  ECalClient* raw = connected->get();
  // The revision is asked before the items are read. If the source changes in between, the items
  // are kept under the older revision, and the next call sees a difference and reads again.
  std::string revision = source_revision(raw);
  {
    const std::lock_guard guard(mutex_);
    auto found = items_.find({uid, kind});
    if (found != items_.end() && !revision.empty() && found->second->revision == revision) {
      return found->second;
    }
  }
  // Read without the lock, so a long read does not hold up other sources. Two threads may read the
  // same source at once; the later one's result stays in the map.
  auto read = read_source_items(raw, std::move(revision));
  if (!read) {
    forget_client(uid, kind);
    return read;
  }
  const std::lock_guard guard(mutex_);
  items_[{uid, kind}] = *read;
  return read;
}

void EdsConnection::forget_items(const std::string& uid, SourceKind kind) {
  const std::lock_guard guard(mutex_);
  items_.erase({uid, kind});
}

}  // namespace pavaro::calendar::eds
