/*
 * Turns a page's accelerator into the form GTK parses, so "CmdOrCtrl+Shift+K" becomes
 * "<Control><Shift>k". The text is split at its plus signs; the last piece is the key and those
 * before it are modifiers. The two are treated differently when unknown: a modifier is an error,
 * while a key name is handed on. Empty input is not an error and gives an empty string.
 */
#include "host/core/accelerator_text.h"

#include <array>
#include <utility>
#include <vector>

namespace pavaro::host {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay as they
// are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects a name already in lower case and gives null for one it does not know. Both the command
// and control names map to Control, so a page's "Cmd+K" and "Ctrl+K" end up as the same
// accelerator.
const char* modifier(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 13> modifiers{{
      {"cmdorctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"cmdorcontrol", "<Control>"},
      {"commandorctrl", "<Control>"},
      {"ctrl", "<Control>"},
      {"control", "<Control>"},
      {"cmd", "<Control>"},
      {"command", "<Control>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"shift", "<Shift>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
  }};
  for (const auto& [text, gtk] : modifiers) {
    if (text == name) return gtk;
  }
  return nullptr;
}

// Key names pages use, as GDK names them; anything else is passed on for GTK to judge.
std::string key_name(const std::string& key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> names{{
      {"plus", "plus"},      {"space", "space"},
      {"tab", "Tab"},        {"enter", "Return"},
      {"return", "Return"},  {"esc", "Escape"},
      {"escape", "Escape"},  {"backspace", "BackSpace"},
      {"delete", "Delete"},  {"insert", "Insert"},
      {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},      {"right", "Right"},
      {"home", "Home"},      {"end", "End"},
      {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"arrowup", "Up"},     {"arrowdown", "Down"},
      {"arrowleft", "Left"}, {"arrowright", "Right"},
      {"minus", "minus"},    {"comma", "comma"},
  }};
  static constexpr std::array<std::pair<char, std::string_view>, 11> punctuation{{
      {'+', "plus"},
      {'-', "minus"},
      {',', "comma"},
      {'.', "period"},
      {'/', "slash"},
      {'=', "equal"},
      {';', "semicolon"},
      {'[', "bracketleft"},
      {']', "bracketright"},
      {'\\', "backslash"},
      {'`', "grave"},
  }};
  // Single punctuation characters need their GDK names, as in "Ctrl+/", which becomes
  // "<Control>slash".
  for (const auto& [c, gdk] : punctuation) {
    if (key.size() == 1 && key[0] == c) return std::string(gdk);
  }
  auto name = lower(key);
  for (const auto& [text, gdk] : names) {
    if (text == name) return std::string(gdk);
  }
  // A single letter goes out in lower case, so "Ctrl+K" and "Ctrl+k" are the same; Shift counts
  // only when it is written as a modifier.
  if (key.size() == 1) return name;
  // F1 ... F24
  if (name.size() <= 3 && name[0] == 'f') return "F" + key.substr(1);
  // Keeps the page's own spelling, not the lowered copy, because GDK key names are case-sensitive.
  return key;
}

}  // namespace

base::Result<std::string> gtk_accelerator_text(std::string_view page_text) {
  if (page_text.empty()) return std::string();
  if (page_text.size() > 100) return base::error("an accelerator is at most 100 characters");
  // A "+" key is written as "Ctrl++" or "Ctrl+Plus".
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < page_text.size(); ++i) {
    const char c = page_text[i];
    // A plus separates only when a name stands before it; otherwise it starts the next piece. In
    // "Ctrl++" the first plus ends "Ctrl" and the second becomes the key.
    if (c == '+' && !part.empty()) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // Reached by text such as "Ctrl+", where the plus closed a modifier and nothing followed.
  if (part.empty())
    return base::error("the accelerator " + std::string(page_text) + " names no key");
  std::string gtk;
  // Modifiers keep the page's order, and the first unknown one ends the translation with its
  // original spelling in the message.
  for (const auto& name : parts) {
    const char* gtk_modifier = modifier(lower(name));
    if (!gtk_modifier) {
      return base::error("unknown modifier " + name + " in the accelerator " +
                         std::string(page_text));
    }
    gtk += gtk_modifier;
  }
  return gtk + key_name(part);
}

}  // namespace pavaro::host
