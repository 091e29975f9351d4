/*
 * Keeps a separate map of numbered objects for each page label, all numbered from one shared
 * counter. A lookup needs both the label and the number, so another page's handle gets the same
 * error as one that was never given out.
 */
#include "host/core/handle_table.h"

#include <utility>
#include <vector>

namespace pavaro::host {
namespace {

base::Error unknown(std::uint64_t handle) {
  return base::error("unknown resource handle " + std::to_string(handle));
}

}  // namespace

base::Result<std::uint64_t> HandleTable::add(std::string_view page,
                                             std::shared_ptr<Resource> resource) {
  auto& handles = pages_[std::string(page)];
  if (handles.size() >= max_per_page) {
    return base::error("too many native objects: a page may hold " + std::to_string(max_per_page));
  }
  // The counter is shared: if one page gets 1, the next object gets 2 even on another page.
  // Starting at 1 leaves 0 free as handle_of's "none".
  const auto handle = next_++;
  handles.emplace(handle, std::move(resource));
  return handle;
}

base::Result<std::shared_ptr<Resource>> HandleTable::find(std::string_view page,
                                                          std::uint64_t handle) const {
  const auto found = pages_.find(page);
  if (found == pages_.end()) return unknown(handle);
  const auto entry = found->second.find(handle);
  if (entry == found->second.end()) return unknown(handle);
  return entry->second;
}

std::uint64_t HandleTable::handle_of(std::string_view page, const Resource* resource) const {
  const auto found = pages_.find(page);
  if (found == pages_.end()) return 0;
  // An object added twice is reported under its lower number, as the map is ordered.
  for (const auto& [handle, held] : found->second) {
    if (held.get() == resource) return handle;
  }
  return 0;
}

base::Result<base::Done> HandleTable::release(std::string_view page, std::uint64_t handle) {
  const auto found = pages_.find(page);
  if (found == pages_.end() || found->second.count(handle) == 0) return unknown(handle);
  // The object may release others as it goes: take it out of the table first.
  auto gone = std::move(found->second.at(handle));
  found->second.erase(handle);
  gone.reset();
  return base::Done{};
}

void HandleTable::forget_page(std::string_view page) {
  const auto found = pages_.find(page);
  if (found == pages_.end()) return;
  // The page leaves the table before its objects are destroyed, so a destructor that calls back
  // finds no page instead of a half-cleared map.
  auto gone = std::move(found->second);
  pages_.erase(found);
  gone.clear();
}

std::size_t HandleTable::count(std::string_view page) const {
  const auto found = pages_.find(page);
  return found == pages_.end() ? 0 : found->second.size();
}

}  // namespace pavaro::host
