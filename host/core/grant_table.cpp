/*
 * Decides whether a page may run a command by looking up its exact name and keeping the entries
 * that fit the calling window and page. Entries come in through grant. The result of check_access
 * points into the table, so the table must outlive it and gain no entry for that command
 * meanwhile.
 */
#include "host/core/grant_table.h"

#include <fnmatch.h>

#include <algorithm>

#include "host/core/host_operation_grants.h"

namespace pavaro::host {
namespace {

bool entry_admits(const GrantEntry& entry, std::string_view window_label, const PageOrigin& page) {
  const bool window_ok = std::any_of(
      entry.window_patterns.begin(), entry.window_patterns.end(),
      [&](const std::string& pattern) { return window_label_matches(pattern, window_label); });
  if (!window_ok || entry.origin != page.kind) return false;
  if (page.is_local()) return true;
  // A remote entry without a pattern admits no page.
  return entry.remote_url && entry.remote_url->matches(page.url);
}

}  // namespace

void GrantTable::grant(std::string command, GrantEntry entry) {
  grants_[std::move(command)].push_back(std::move(entry));
}

std::span<const GrantEntry> GrantTable::entries(std::string_view command) const {
  const auto found = grants_.find(command);
  if (found == grants_.end()) return {};
  return found->second;
}

std::vector<std::string_view> GrantTable::commands() const {
  std::vector<std::string_view> names;
  names.reserve(grants_.size());
  // The views point at the map's own keys, so they last as long as the table.
  for (const auto& [name, entries] : grants_) names.push_back(name);
  return names;
}

bool window_label_matches(std::string_view pattern, std::string_view label) {
  const std::string owned_pattern(pattern);
  const std::string owned_label(label);
  // A label with an embedded NUL cannot equal any pattern; fnmatch would see a prefix.
  if (owned_label.find('\0') != std::string::npos) return false;
  // With no flags `*` also matches a slash or a leading dot: "main-*" admits "main-2" but not
  // "main". An fnmatch error counts as no match.
  return fnmatch(owned_pattern.c_str(), owned_label.c_str(), 0) == 0;
}

AccessCheck check_access(const GrantTable& table, std::string_view command,
                         std::string_view window_label, const PageOrigin& page) {
  AccessCheck check;
  if (command == channel_fetch_command) {
    check.admitted = true;
    return check;
  }
  for (const GrantEntry& entry : table.entries(command)) {
    if (entry_admits(entry, window_label, page)) check.entries.push_back(&entry);
  }
  check.admitted = !check.entries.empty();
  if (!check.admitted) check.refusal = refusal_text(command);
  return check;
}

}  // namespace pavaro::host
