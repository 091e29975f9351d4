// The page-side scripts and pages, embedded into the binary when it is built.
#pragma once

#include <string_view>

namespace pavaro::host::page {

// The global script interface for the page's own world; its invocation key is the
// placeholder below, which the host replaces with the run's key.
std::string_view bridge_script();
inline constexpr std::string_view invocation_key_placeholder = "@PAVARO_INVOCATION_KEY@";

// The relay that runs in the host's isolated script world.
std::string_view relay_script();

// The page the window shows when its own page cannot be loaded. "@NAME@" stands for the
// application's name, "@REASON@" for why the load failed and "@ADDRESS@" for the address that
// failed, all as HTML text.
std::string_view load_failure_template();

// Names shared by the relay, the web process extension and the host.
inline constexpr const char* relay_world_name = "pavaro-relay";
// The relay world's global through which the relay hands a call to the extension.
inline constexpr const char* relay_send_function = "__pavaro_send";
// The message in which the extension asks the host for its page channel.
inline constexpr const char* channel_request_name = "pavaro.page-channel";

}  // namespace pavaro::host::page
