#include "calendar/vdir/kept_components.h"

#include <map>
#include <vector>

namespace pavaro::calendar::vdir {
namespace {

// The lines of a text, each with its line ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

// One open component while walking a text: its name, the key of the components around it, and
// its RECURRENCE-ID line, which tells the occurrences of a series apart.
struct Frame {
  int serial = 0;
  std::string name;
  std::string outer;
  std::string recurrence_id;
  std::string key() const { return outer + "|" + name + "|" + recurrence_id; }
};

// Walks a text's components, calling `at_end(frame)` before each END line and
// `x_block(frame, text)` for each X- component at any depth, given the component holding it.
template <class AtEnd, class XBlock>
void walk(std::string_view text, AtEnd at_end, XBlock x_block) {
  std::vector<Frame> stack;
  std::string block;
  int x_depth = 0;
  int serial = 0;
  for (const std::string_view line : lines_of(text)) {
    const std::string_view bare = trimmed(line);
    if (x_depth > 0) {
      block += line;
      if (starts_with_ci(bare, "BEGIN:")) ++x_depth;
      if (starts_with_ci(bare, "END:") && --x_depth == 0) {
        if (!stack.empty()) x_block(stack.back(), block);
        block.clear();
      }
      continue;
    }
    if (starts_with_ci(bare, "BEGIN:X-")) {
      x_depth = 1;
      block = std::string(line);
      continue;
    }
    if (starts_with_ci(bare, "BEGIN:")) {
      Frame frame;
      frame.serial = ++serial;
      frame.name = std::string(bare.substr(6));
      if (!stack.empty()) frame.outer = stack.back().key();
      stack.push_back(std::move(frame));
    } else if (starts_with_ci(bare, "RECURRENCE-ID") && !stack.empty()) {
      stack.back().recurrence_id = std::string(bare);
    } else if (starts_with_ci(bare, "END:") && !stack.empty()) {
      at_end(stack.back());
      stack.pop_back();
    }
  }
}

}  // namespace

std::string with_kept_components(std::string_view original, std::string written) {
  // Keys are only known at a component's end (its RECURRENCE-ID may follow an X- component), so
  // blocks are gathered per frame first.
  std::map<std::string, std::string> kept;
  std::vector<std::pair<int, std::string>> pending;  // by the holder's serial
  walk(
      original,
      [&](const Frame& frame) {
        for (auto it = pending.begin(); it != pending.end();) {
          if (it->first == frame.serial) {
            kept[frame.key()] += it->second;
            it = pending.erase(it);
          } else {
            ++it;
          }
        }
      },
      [&](const Frame& frame, const std::string& block) {
        pending.emplace_back(frame.serial, block);
      });
  if (kept.empty()) return written;

  std::string out;
  out.reserve(written.size() + original.size());
  std::vector<Frame> stack;
  for (const std::string_view line : lines_of(written)) {
    const std::string_view bare = trimmed(line);
    if (starts_with_ci(bare, "BEGIN:")) {
      Frame frame;
      frame.name = std::string(bare.substr(6));
      if (!stack.empty()) frame.outer = stack.back().key();
      stack.push_back(std::move(frame));
    } else if (starts_with_ci(bare, "RECURRENCE-ID") && !stack.empty()) {
      stack.back().recurrence_id = std::string(bare);
    } else if (starts_with_ci(bare, "END:") && !stack.empty()) {
      if (auto found = kept.find(stack.back().key()); found != kept.end()) out += found->second;
      stack.pop_back();
    }
    out += line;
  }
  return out;
}

}  // namespace pavaro::calendar::vdir
