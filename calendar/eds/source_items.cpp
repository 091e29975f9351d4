/*
 * Turns the objects a calendar client holds into parsed items, one per UID. read_source_items
 * lists everything in one call, groups the components by UID, then builds for each group a
 * calendar of zones and clones and hands it to the vdir parser. One ZoneCache serves the whole
 * reading, so groups that name the same zone share one lookup. Only a failed listing is an error:
 * objects without a UID, zones that cannot be fetched and groups that do not parse are passed
 * over.
 */
#include "calendar/eds/source_items.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "calendar/vdir/ical_handles.h"

namespace pavaro::calendar::eds {
namespace {

using vdir::ComponentPtr;

// The result is borrowed from the wrapper, so whatever goes into another calendar or must outlive
// the wrapper is cloned first.
icalcomponent* native(ICalComponent* component) {
  return static_cast<icalcomponent*>(
      i_cal_object_get_native(reinterpret_cast<ICalObject*>(component)));
}

// VTIMEZONEs by TZID, fetched from the client once per reading. Zones libical knows by name
// need none.
class ZoneCache {
 public:
  explicit ZoneCache(ECalClient* client) : client_(client) {}

  // Adds to `calendar` the zones the component's times name that libical does not know.
  void add_zones(icalcomponent* calendar, icalcomponent* component,
                 std::vector<std::string>& added) {
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
         property != nullptr;
         property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
      icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
      const char* tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
      if (tzid == nullptr || *tzid == '\0') continue;
      const std::string name(tzid);
      if (std::find(added.begin(), added.end(), name) != added.end()) continue;
      // Recorded before the lookups, so a TZID named by both DTSTART and DTEND is handled once per
      // calendar, even when no zone is found.
      added.push_back(name);
      if (icaltimezone_get_builtin_timezone(tzid) != nullptr ||
          icaltimezone_get_builtin_timezone_from_tzid(tzid) != nullptr) {
        continue;
      }
      if (icalcomponent* zone = zone_component(name)) {
        // The calendar takes ownership of the clone; the cache keeps its own copy for later
        // groups.
        icalcomponent_add_component(calendar, icalcomponent_new_clone(zone));
      }
    }
  }

 private:
  icalcomponent* zone_component(const std::string& tzid) {
    auto found = zones_.find(tzid);
    if (found != zones_.end()) return found->second.get();
    ComponentPtr copy;
    ICalTimezone* zone = nullptr;
    if (e_cal_client_get_timezone_sync(client_, tzid.c_str(), &zone, nullptr, nullptr) &&
        zone != nullptr) {
      base::GRef<ICalComponent> component(i_cal_timezone_get_component(zone));
      if (component) copy.reset(icalcomponent_new_clone(native(component.get())));
    }
    // A failed fetch is stored as null, so the client is not asked for that TZID again.
    return zones_.emplace(tzid, std::move(copy)).first->second.get();
  }

  ECalClient* client_;
  std::map<std::string, ComponentPtr> zones_;
};

}  // namespace

// A failed query also gives an empty string, so callers cannot tell it from a missing revision.
std::string source_revision(ECalClient* client) {
  gchar* value = nullptr;
  if (!e_client_get_backend_property_sync(reinterpret_cast<EClient*>(client),
                                          CLIENT_BACKEND_PROPERTY_REVISION, &value, nullptr,
                                          nullptr)) {
    return {};
  }
  const base::GChars owned(value);
  return value != nullptr ? std::string(value) : std::string();
}

base::Result<std::shared_ptr<const SourceItems>> read_source_items(ECalClient* client,
                                                                   std::string revision) {
  GSList* objects = nullptr;
  GError* raw_error = nullptr;
  if (!e_cal_client_get_object_list_sync(client, "#t", &objects, nullptr, &raw_error)) {
    const base::GErrorHandle error(raw_error);
    return base::error(error_message(error.get()));
  }
  // The groups hold bare pointers into these objects, so the list must live until the last clone
  // is made.
  const GObjectList owned(objects);

  // Group by UID, in the order the source gives them.
  std::vector<std::pair<std::string, std::vector<icalcomponent*>>> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (GSList* link = objects; link != nullptr; link = link->next) {
    icalcomponent* component = native(static_cast<ICalComponent*>(link->data));
    if (component == nullptr) continue;
    const char* uid = icalcomponent_get_uid(component);
    if (uid == nullptr || *uid == '\0') continue;
    // groups.size() is the index a new group will get: UIDs A, B, A put A at 0 and B at 1, and the
    // third object joins group 0.
    auto [slot, fresh] = group_of.try_emplace(uid, groups.size());
    if (fresh) groups.emplace_back(uid, std::vector<icalcomponent*>{});
    groups[slot->second].second.push_back(component);
  }

  auto items = std::make_shared<SourceItems>();
  items->revision = std::move(revision);
  items->items.reserve(groups.size());
  ZoneCache zones(client);
  std::vector<std::string> added;
  for (auto& [uid, components] : groups) {
    ComponentPtr calendar(icalcomponent_new_vcalendar());
    // Each calendar needs its own copy of a zone, even one the cache already holds.
    added.clear();
    for (icalcomponent* component : components) {
      zones.add_zones(calendar.get(), component, added);
    }
    for (icalcomponent* component : components) {
      icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(component));
    }
    // A group with no main component (only occurrences someone was invited to) is left out.
    auto parsed = vdir::parse_calendar_item(std::move(calendar));
    if (parsed) items->items.push_back(SourceItem{uid, std::move(*parsed)});
  }
  return std::shared_ptr<const SourceItems>(std::move(items));
}

}  // namespace pavaro::calendar::eds
