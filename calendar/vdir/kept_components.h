// libical reads components it does not know (X- components, such as a server's notes) but never
// writes them back. A file we change keeps them: their lines are put back, exactly as they
// were, into the component that held them.
#pragma once

#include <string>
#include <string_view>

namespace pavaro::calendar::vdir {

// `written` (libical's text of the changed calendar) with the X- components of `original` put
// back at the end of the components that held them. A holder that is gone (an occurrence
// removed) takes its X- components with it.
std::string with_kept_components(std::string_view original, std::string written);

}  // namespace pavaro::calendar::vdir
