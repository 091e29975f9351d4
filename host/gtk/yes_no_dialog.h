// The host's generic yes/no dialog, modal over the application's active window.
#pragma once

#include "host/core/yes_no_question.h"

namespace pavaro::host::gtk {

// Shows the question on the main thread (callable from any thread); the answer arrives on the
// main thread. Closing the dialog without a choice answers none.
void ask_yes_no(YesNoQuestion question, YesNoAnswer answer);

}  // namespace pavaro::host::gtk
