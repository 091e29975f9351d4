// The images and resources families: images made from encoded bytes, a file or raw RGBA
// pixels, read back as RGBA pixels or a size; any handle released.
#include <array>

#include "host/core/host_operation_rows.h"
#include "host/gtk/image_data.h"
#include "host/gtk/operations/families.h"
#include "host/gtk/operations/native_objects.h"

namespace pavaro::host::gtk {
namespace {

using base::Result;
using nlohmann::json;

// Takes the decoder's result unopened, so a row can pass `decode_image(...)` straight in and a
// failed decode comes back as the call's error before any handle is made. The new image is filed
// under the caller's window label, the same label later lookups use.
Result<json> keep(NativeObjects& objects, const OperationCall& call, Result<RgbaImage> image) {
  if (!image) return image.error();
  auto handle = objects.handles.add(call.caller.window_label,
                                    std::make_shared<ImageResource>(std::move(*image)));
  if (!handle) return handle.error();
  return json(*handle);
}

}  // namespace

void add_image_operations(HostOperationTable& table,
                          const std::shared_ptr<NativeObjects>& objects) {
  // The array size has to follow the number of rows: a seventh row does not compile until the 6 is
  // raised. Each row copies the `objects` pointer, so the handles outlive this function for as
  // long as the table keeps the rows.
  const std::array<OperationRow, 6> rows{{
      {"image.from_bytes",
       [objects](const OperationCall& call) -> Result<json> {
         auto bytes = byte_argument(call.args, "bytes");
         if (!bytes) return bytes.error();
         return keep(*objects, call, decode_image(*bytes));
       }},
      {"image.from_path",
       [objects](const OperationCall& call) -> Result<json> {
         auto path = call.args.path("path");
         if (!path) return path.error();
         // `max_image_file` is handed to the reader as its limit, and a file that cannot be read
         // ends the call before the decoder runs.
         auto bytes = read_regular_file(*path, max_image_file);
         if (!bytes) return bytes.error();
         return keep(*objects, call, decode_image(*bytes));
       }},
      {"image.from_rgba",
       [objects](const OperationCall& call) -> Result<json> {
         auto rgba = byte_argument(call.args, "rgba");
         if (!rgba) return rgba.error();
         auto width = call.args.whole_number("width");
         if (!width) return width.error();
         auto height = call.args.whole_number("height");
         if (!height) return height.error();
         // The pixels are moved, not copied, into the image. RGBA takes four bytes a pixel, so a
         // width of 2 and a height of 3 go with 24 bytes.
         return keep(*objects, call,
                     image_from_rgba(std::move(*rgba), static_cast<std::int64_t>(*width),
                                     static_cast<std::int64_t>(*height)));
       }},
      {"image.rgba",
       [objects](const OperationCall& call) -> Result<json> {
         auto image = image_argument(*objects, call.caller.window_label, call.args, "handle");
         if (!image) return image.error();
         return json((*image)->image.pixels);
       }},
      {"image.size",
       [objects](const OperationCall& call) -> Result<json> {
         auto image = image_argument(*objects, call.caller.window_label, call.args, "handle");
         if (!image) return image.error();
         return json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
       }},
      {"resource.release",
       [objects](const OperationCall& call) -> Result<json> {
         auto handle = handle_argument(call.args, "handle");
         if (!handle) return handle.error();
         // Works for a handle of whatever kind, since nothing here looks at the type. An image
         // that a menu item uses as its icon stays alive after this, because the item shares
         // ownership of it.
         auto released = objects->handles.release(call.caller.window_label, *handle);
         if (!released) return released.error();
         return json();
       }},
  }};
  add_operation_rows(table, rows);
}

}  // namespace pavaro::host::gtk
