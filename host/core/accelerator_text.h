// Key equivalents as pages write them ("CmdOrCtrl+Shift+S", "Alt+F4", "Ctrl+Plus") turned into
// GTK's accelerator text ("<Control><Shift>s"). Command, Cmd and Super-less spellings that mean
// "the platform's primary modifier" map to Control, as Linux desktops use it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pavaro::host {

// The GTK accelerator text, or an error naming the part that is not understood. The empty
// text is no key equivalent and maps to "".
base::Result<std::string> gtk_accelerator_text(std::string_view page_text);

}  // namespace pavaro::host
