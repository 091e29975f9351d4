#include "tools/pavaro-cli/terminal_prompter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/translation.h"
#include "base/unique_fd.h"
#include "desktop/src/config/access_question_texts.h"

namespace pavaro::cli {

namespace {

// The controlling terminal, or an empty owner when there is none.
base::UniqueFd open_terminal() {
  return base::UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

bool write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// One line from the terminal, or none at end of input.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n') return line;
    line.push_back(c);
  }
}

std::optional<bool> parse_answer(std::string line) {
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto begin = line.find_first_not_of(" \t\r");
  const auto end = line.find_last_not_of(" \t\r");
  const std::string word = begin == std::string::npos ? "" : line.substr(begin, end - begin + 1);
  if (word == "y" || word == "yes") return true;
  if (word == "n" || word == "no") return false;
  return std::nullopt;
}

std::optional<bool> ask_on(int fd, calendar::EntityKind kind) {
  // The answers stay y and n in every language; the question says so.
  const bool events = kind == calendar::EntityKind::events;
  // The texts are whole literals, so their data ends with the text.
  std::string question = _(events ? config::calendars_access_question.data()
                                  : config::reminders_access_question.data());
  question += "\n";
  question += _(events ? config::calendars_usage_description.data()
                       : config::reminders_usage_description.data());
  question += "\n";
  question += _("Allow? [y = allow, n = don't allow, Enter = not now] ");
  if (!write_text(fd, question)) return std::nullopt;
  const std::optional<std::string> line = read_line(fd);
  if (!line) return std::nullopt;
  return parse_answer(*line);
}

}  // namespace

void TerminalPrompter::ask(calendar::EntityKind kind, calendar::PromptAnswer answer) {
  base::UniqueFd terminal = open_terminal();
  if (!terminal) {
    answer(std::nullopt);
    return;
  }
  // The question is answered on a thread of its own so that the caller's deadline applies
  // even when nobody answers; the process ends with the call, taking the thread with it.
  std::thread([terminal = std::move(terminal), kind, answer = std::move(answer)] {
    answer(ask_on(terminal.get(), kind));
  }).detach();
}

}  // namespace pavaro::cli
