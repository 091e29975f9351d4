// The host's yes/no dialog, modal over the application's window: the application's icon, the
// question as heading, its detail as body, and two buttons, neither of them a default that
// Return or Space would press. The buttons take no input for the first second, so that a key
// or click meant for the page cannot answer; Escape and closing answer none.
#pragma once

#include "host/core/yes_no_question.h"

namespace pavaro::host::gtk {

// Shows the question on the main thread (callable from any thread); the answer arrives on the
// main thread. Closing the dialog without a choice answers none.
void ask_yes_no(YesNoQuestion question, YesNoAnswer answer);

}  // namespace pavaro::host::gtk
