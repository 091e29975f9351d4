/*
 * Assembles the operation table by letting each family add its rows, and creates the state those
 * families share. The window callbacks, the event context and the native objects are held by
 * shared pointers, because the closures in the table outlive this call.
 */
#include "host/gtk/host_operation_handlers.h"

#include <filesystem>
#include <memory>

#include "host/core/event_operations.h"
#include "host/core/path_operations.h"
#include "host/gtk/operations/families.h"

namespace pavaro::host::gtk {
namespace {

std::string own_executable() {
  std::error_code error;
  // The error_code form does not throw: if the link cannot be read, the result is an empty string.
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

std::string lower_case(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // unsigned cast.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

HostOperations host_operation_handlers(const AppIdentity& identity, const std::string& host_version,
                                       HostWindows windows) {
  auto shared_windows = std::make_shared<const HostWindows>(std::move(windows));
  auto events = std::make_shared<EventContext>();
  events->labels = [shared_windows] {
    std::vector<std::string> labels;
    for (const auto& window : shared_windows->list()) labels.push_back(window.label);
    return labels;
  };
  events->deliver = [shared_windows](std::string_view label, const std::string& event,
                                     const std::string& payload) {
    shared_windows->emit(label, event, payload);
  };
  // The context stores this function, so a strong pointer to itself would form a cycle and never
  // be freed.
  events->start_application_events = [events = std::weak_ptr<EventContext>(events),
                                      shared_windows] {
    if (auto context = events.lock()) start_application_events(context, shared_windows);
  };

  auto objects = std::make_shared<NativeObjects>();
  objects->windows = shared_windows;
  objects->events = events;

  HostOperationTable table;
  add_application_operations(table, identity, host_version);
  add_application_listener_operations(table, events);
  add_event_operations(table, events);
  add_path_operations(table,
                      PathContext{identity.identifier,
                                  program_folder_for(own_executable(), lower_case(identity.name))});
  add_window_operations(table, shared_windows);
  add_webview_operations(table, shared_windows);
  add_image_operations(table, objects);
  add_menu_operations(table, objects, identity.name);
  add_tray_operations(table, objects);
  // This callback owns both objects too, keeping them alive as long as the returned operations.
  return HostOperations{std::move(table), [events, objects](std::string_view label) {
                          events->listeners.forget_window(label);
                          objects->page_gone(label);
                        }};
}

}  // namespace pavaro::host::gtk
