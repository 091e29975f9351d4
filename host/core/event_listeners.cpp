/*
 * Keeps, for each window, an ordered set of event and handler pairs, so one page can hold several
 * handlers for the same event. A window has an entry only while it has at least one listener,
 * which keeps the walk in windows_listening to windows that matter.
 */
#include "host/core/event_listeners.h"

#include <algorithm>

namespace pavaro::host {

bool valid_event_name(std::string_view name) {
  return !name.empty() && name.size() <= 256 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_' || c == '.';
  });
}

base::Result<base::Done> EventListeners::add(std::string_view window, std::string_view event,
                                             std::uint64_t handler) {
  auto& set = listeners_[std::string(window)];
  // The limit is tested before the insert, so a full window is refused even a pair it already
  // holds. Below the limit, a repeated pair changes nothing and still succeeds.
  if (set.size() >= max_per_window) {
    return base::error("too many event listeners: a page may hold " +
                       std::to_string(max_per_window));
  }
  set.emplace(std::string(event), handler);
  return base::Done{};
}

void EventListeners::remove(std::string_view window, std::string_view event,
                            std::uint64_t handler) {
  const auto found = listeners_.find(window);
  if (found == listeners_.end()) return;
  found->second.erase({std::string(event), handler});
  if (found->second.empty()) listeners_.erase(found);
}

void EventListeners::forget_window(std::string_view window) {
  if (const auto found = listeners_.find(window); found != listeners_.end()) {
    listeners_.erase(found);
  }
}

bool EventListeners::listens(std::string_view window, std::string_view event) const {
  const auto found = listeners_.find(window);
  if (found == listeners_.end()) return false;
  // Pairs sort by event and then handler, so 0 is the lowest possible partner: with ("a", 5) and
  // ("b", 7) stored, searching for ("b", 0) lands on ("b", 7).
  const auto first = found->second.lower_bound({std::string(event), 0});
  return first != found->second.end() && first->first == event;
}

std::vector<std::string> EventListeners::windows_listening(std::string_view event) const {
  std::vector<std::string> windows;
  for (const auto& [window, set] : listeners_) {
    if (listens(window, event)) windows.push_back(window);
  }
  return windows;
}

std::size_t EventListeners::count(std::string_view window) const {
  const auto found = listeners_.find(window);
  return found == listeners_.end() ? 0 : found->second.size();
}

}  // namespace pavaro::host
