// One process's link to Evolution Data Server: the source registry, a connected client per
// source, and each source's items as last read, kept while the source's revision stays the same.
//
// The registry and the clients deliver their changes (a source added, removed or disabled, a
// client turning read-only) to a main context of our own, which no thread runs: every use
// first dispatches what is pending there, so a call sees the sources as they are now.
#pragma once

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "calendar/eds/gobject_handles.h"
#include "calendar/vdir/item_file.h"

namespace pavaro::calendar::eds {

enum class SourceKind : std::uint8_t { calendar, task_list };

struct SourceSummary {
  std::string uid;
  std::string name;
  std::optional<std::string> color;
};

// One item of a source: its UID and what it holds (a series keeps its calendar to expand).
struct SourceItem {
  std::string uid;
  std::shared_ptr<const vdir::ParsedItem> item;
};

struct SourceItems {
  std::string revision;
  std::vector<SourceItem> items;
};

using ClientPtr = std::shared_ptr<ECalClient>;

class EdsConnection {
 public:
  // A new registry; the error's text says why there is none.
  static base::Result<std::shared_ptr<EdsConnection>> connect();
  // The process's one connection, made on first use (and tried again while it fails).
  static base::Result<std::shared_ptr<EdsConnection>> shared();

  EdsConnection(const EdsConnection&) = delete;
  EdsConnection& operator=(const EdsConnection&) = delete;
  ~EdsConnection();

  // The enabled sources of a kind, in the registry's order.
  std::vector<SourceSummary> enabled_sources(SourceKind kind);
  std::optional<std::string> default_source(SourceKind kind);
  // The name a source shows, or its UID when the registry has no such source.
  std::string display_name(const std::string& uid);

  // A connected client of an enabled source; the error is EDS's own text.
  base::Result<ClientPtr> client(const std::string& uid, SourceKind kind);
  // Whether the client's source is read-only. A client just connected learns that its backend
  // is writable a moment after the backend has opened, so a read-only answer is asked again for
  // up to a second before it is believed.
  bool read_only(ECalClient* client);
  // Dispatches what the registry and the clients have queued (a source's state, a client's
  // read-only flag).
  void settle();
  // Drops a client that failed, so the next use connects again.
  void forget_client(const std::string& uid, SourceKind kind);

  // The source's items: the ones read before while the revision is the same, else read anew.
  base::Result<std::shared_ptr<const SourceItems>> items(const std::string& uid, SourceKind kind);
  // Forgets what was read of a source, after a change of ours.
  void forget_items(const std::string& uid, SourceKind kind);

 private:
  EdsConnection(GMainContext* context, ESourceRegistry* registry);
  void dispatch_pending();
  bool enabled(const std::string& uid, SourceKind kind);

  GMainContext* context_;
  base::GRef<ESourceRegistry> registry_;
  std::mutex mutex_;  // guards the maps, and the context while it is in use
  std::map<std::pair<std::string, SourceKind>, ClientPtr> clients_;
  std::map<std::pair<std::string, SourceKind>, std::shared_ptr<const SourceItems>> items_;
};

}  // namespace pavaro::calendar::eds
