// A question for the user with two answers, as the host's yes/no dialog asks it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pavaro::host {

struct YesNoQuestion {
  std::string text;    // the question itself, the dialog's heading
  std::string detail;  // what answering yes means; may be empty
  std::string yes;     // the label of the button that answers true
  std::string no;      // the label of the button that answers false
};

// The answer: true or false, or none when the user closed the question without answering.
using YesNoAnswer = std::function<void(std::optional<bool>)>;

// Asks the user; may be called from any thread, and the answer may come on any thread.
using YesNoAsker = std::function<void(YesNoQuestion, YesNoAnswer)>;

}  // namespace pavaro::host
