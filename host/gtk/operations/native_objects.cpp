/*
 * Ends a page's objects, passes events to pages and reads handle, byte and image arguments for the
 * operation families. Each reader answers with a value or with an error that names the argument,
 * so callers test the result before they use it. image_argument builds on handle_argument and then
 * asks the page's handle table for an image.
 */
#include "host/gtk/operations/native_objects.h"

namespace pavaro::host::gtk {

// The hooks run before the handles are forgotten, so a family can still look at the page's
// objects.
void NativeObjects::page_gone(std::string_view page) {
  for (const auto& gone : on_page_gone) gone(page);
  handles.forget_page(page);
}

void NativeObjects::send(std::string_view page, const std::string& event,
                         const std::string& payload) const {
  // An event nobody listens for, or one sent before events and windows are set, is dropped
  // silently.
  if (events && events->listeners.listens(page, event) && windows && windows->emit) {
    windows->emit(page, event, payload);
  }
}

base::Result<std::uint64_t> handle_argument(const Arguments& args, std::string_view name) {
  const auto* value = args.member(name);
  if (!value) return args.missing(name);
  if (!value->is_number_unsigned() && !value->is_number_integer()) {
    return args.wrong(name, "a resource handle (a whole number)");
  }
  return args.whole_number(name);
}

base::Result<std::vector<std::uint8_t>> byte_argument(const Arguments& args,
                                                      std::string_view name) {
  const auto* value = args.member(name);
  if (!value) return args.missing(name);
  if (!value->is_array()) return args.wrong(name, "an array of bytes (whole numbers 0 to 255)");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& element : *value) {
    // A parsed -1 is not unsigned and 256 is too large; one such element refuses the whole array.
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return args.wrong(name, "an array of bytes (whole numbers 0 to 255)");
    }
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return bytes;
}

base::Result<std::shared_ptr<ImageResource>> image_argument(const NativeObjects& objects,
                                                            std::string_view page,
                                                            const Arguments& args,
                                                            std::string_view name) {
  auto handle = handle_argument(args, name);
  if (!handle) return handle.error();
  return objects.handles.find_as<ImageResource>(page, *handle, "an image");
}

}  // namespace pavaro::host::gtk
