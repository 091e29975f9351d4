// Texts the user reads go through gettext: _("text") is the text in the user's language.
// Texts that pages or scripts rely on (protocol errors, refusals, machine-read output) never do.
#pragma once

#include <libintl.h>

#include "base/translation_marker.h"

// Only for source files: a header that defined _ would break gmock's `testing::_`.
#define _(text) ::gettext(text)

namespace pavaro::base {

inline constexpr const char* text_domain = "pavaro";

// Makes `text_domain` the program's domain, read from the locale folder installed with the
// program, in UTF-8. The caller sets the locale (GTK does it for the window).
void bind_translations();

}  // namespace pavaro::base
