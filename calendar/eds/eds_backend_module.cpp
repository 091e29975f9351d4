// The entry of the module that holds the Evolution Data Server back-end.
#include <gmodule.h>

#include "calendar/eds/eds_connection.h"
#include "calendar/eds/eds_store.h"
#include "calendar/eds_backend.h"

namespace pavaro::calendar::eds {
namespace {

// Null stands for no connection; the reason is dropped here, while describe_store passes it on.
// The store shares the process's one connection with other stores.
std::unique_ptr<Store> open_store(std::shared_ptr<PrivacyGate> gate) {
  auto connection = EdsConnection::shared();
  if (!connection) return nullptr;
  return std::make_unique<EdsStore>(*connection, std::move(gate));
}

// Only a missing connection fails the whole description. A source that cannot be opened or read is
// still listed, with the reason in its `problem` and its counts untouched.
base::Result<StoreDescription> describe_store() {
  auto connection = EdsConnection::shared();
  if (!connection) return connection.error();
  StoreDescription description;
  description.store = "Evolution Data Server";
  description.where = "the session bus";
  for (const auto kind : {SourceKind::calendar, SourceKind::task_list}) {
    for (SourceSummary& source : (*connection)->enabled_sources(kind)) {
      CollectionDescription collection;
      collection.kind = kind == SourceKind::calendar ? "calendar" : "reminder list";
      collection.id = std::move(source.uid);
      collection.name = std::move(source.name);
      collection.color = std::move(source.color);
      auto client = (*connection)->client(collection.id, kind);
      // items() connects through client() itself, so when the client fails both fail, and the
      // client's error is the one shown.
      auto items = (*connection)->items(collection.id, kind);
      if (!client || !items) {
        collection.problem = !client ? client.error().text : items.error().text;
      } else {
        collection.read_only = (*connection)->read_only(client->get());
        for (const SourceItem& item : (*items)->items) {
          // Whatever is not an event counts as a reminder. A series is one stored item, so it
          // counts once however often it repeats.
          ++(item.item->kind == vdir::ItemKind::event ? collection.events : collection.reminders);
        }
      }
      description.collections.push_back(std::move(collection));
    }
  }
  return description;
}

// The values fill the structure by position, so their order must stay that of its fields.
constexpr EdsBackend backend{eds_backend_interface_version, open_store, describe_store};

}  // namespace
}  // namespace pavaro::calendar::eds

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name. The pointer
// refers to static data and stays valid while the module is loaded.
extern "C" G_MODULE_EXPORT const pavaro::calendar::EdsBackend* pavaro_eds_backend() {
  return &pavaro::calendar::eds::backend;
}
