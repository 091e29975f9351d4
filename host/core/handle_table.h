// The native objects pages hold by number: images, menus, menu items and tray icons. Each page
// (window label) has its own handles; a handle names an object only for the page that made it,
// and releasing it, or the page going, drops the table's reference. Handle numbers are never
// reused within a run, so a stale number never reaches a newer object. Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pavaro::host {

// Something a handle can name. `kind` is what error texts call it ("image", "menu").
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
};

class HandleTable {
 public:
  // A page holding more than this many objects has gone wrong.
  static constexpr std::size_t max_per_page = 10000;

  base::Result<std::uint64_t> add(std::string_view page, std::shared_ptr<Resource> resource);
  // The object, when `page` holds `handle`; else "unknown resource handle N".
  base::Result<std::shared_ptr<Resource>> find(std::string_view page, std::uint64_t handle) const;
  // As find, and also of kind T: else "resource N is a <kind>, not <wanted>".
  template <class T>
  base::Result<std::shared_ptr<T>> find_as(std::string_view page, std::uint64_t handle,
                                           std::string_view wanted) const {
    auto found = find(page, handle);
    if (!found) return found.error();
    if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
    return base::error("resource " + std::to_string(handle) + " is a " +
                       std::string((*found)->kind()) + ", not " + std::string(wanted));
  }
  // The page's handle for an object it holds; 0 when it holds none.
  std::uint64_t handle_of(std::string_view page, const Resource* resource) const;
  base::Result<base::Done> release(std::string_view page, std::uint64_t handle);
  // Drops every handle of the page (its objects go unless something else holds them).
  void forget_page(std::string_view page);
  std::size_t count(std::string_view page) const;

 private:
  std::uint64_t next_ = 1;
  std::map<std::string, std::map<std::uint64_t, std::shared_ptr<Resource>>, std::less<>> pages_;
};

}  // namespace pavaro::host
