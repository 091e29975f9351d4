// What the resources, images, menus and tray icons families share: the pages' handle table,
// the windows, and the way their events reach a page. A page's objects die with the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/event_operations.h"
#include "host/core/handle_table.h"
#include "host/core/host_config.h"
#include "host/core/operation_arguments.h"
#include "host/gtk/operations/host_windows.h"

namespace pavaro::host::gtk {

class MenuHost;

class ImageResource : public Resource {
 public:
  explicit ImageResource(RgbaImage pixels) : image(std::move(pixels)) {}
  std::string_view kind() const override { return "image"; }
  const RgbaImage image;
};

struct NativeObjects {
  HandleTable handles;
  std::shared_ptr<const HostWindows> windows;
  std::shared_ptr<EventContext> events;
  // Families that keep per-page state beyond the handles (installed menus, tray icons).
  std::vector<std::function<void(std::string_view page)>> on_page_gone;
  // Shows the pages' menus (set by the menus family).
  std::shared_ptr<MenuHost> menus;
  // Called after any menu changed, for those that show menus elsewhere (tray icons).
  std::function<void()> menus_changed;

  // The page's handles go, and with them every object nothing else holds.
  void page_gone(std::string_view page);
  // Hands an event to the page of window `page` when it listens for it; the window host
  // passes it on only while that page is admitted.
  void send(std::string_view page, const std::string& event, const std::string& payload) const;
};

// The handle in argument `name` (a whole number).
base::Result<std::uint64_t> handle_argument(const Arguments& args, std::string_view name);
// An array of whole numbers 0 to 255.
base::Result<std::vector<std::uint8_t>> byte_argument(const Arguments& args, std::string_view name);
// The image the argument `name` names (a handle of this page).
base::Result<std::shared_ptr<ImageResource>> image_argument(const NativeObjects& objects,
                                                            std::string_view page,
                                                            const Arguments& args,
                                                            std::string_view name);

}  // namespace pavaro::host::gtk
