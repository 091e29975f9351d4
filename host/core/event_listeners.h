// The host's record of which pages listen for which events: per window, the event names and the
// page's handler numbers. A page that goes (a new document in its window) loses all of its
// listeners, and an event is handed to a window only while its page listens for it. Used on the
// event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace pavaro::host {

class EventListeners {
 public:
  // More than this many listeners on one page is a page gone wrong, not a need.
  static constexpr std::size_t max_per_window = 4096;

  base::Result<base::Done> add(std::string_view window, std::string_view event,
                               std::uint64_t handler);
  void remove(std::string_view window, std::string_view event, std::uint64_t handler);
  void forget_window(std::string_view window);
  bool listens(std::string_view window, std::string_view event) const;
  // The windows with a listener for `event`.
  std::vector<std::string> windows_listening(std::string_view event) const;
  std::size_t count(std::string_view window) const;

 private:
  // window -> (event, handler)
  std::map<std::string, std::set<std::pair<std::string, std::uint64_t>>, std::less<>> listeners_;
};

// Event names are 1 to 256 characters of letters, digits and "-/:_.".
bool valid_event_name(std::string_view name);

}  // namespace pavaro::host
