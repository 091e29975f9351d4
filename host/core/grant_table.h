// The grant table the host checks every page call against: for each admitted command name,
// the entries that say from which pages and windows it may come.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/call_text.h"
#include "host/core/page_origin.h"
#include "host/core/url_pattern.h"

namespace pavaro::host {

struct GrantEntry {
  PageOrigin::Kind origin = PageOrigin::Kind::local;
  std::vector<std::string> window_patterns;   // shell-style wildcards over the whole label
  std::vector<std::string> webview_patterns;  // not used by this application's rule
  std::optional<UrlPattern> remote_url;       // a remote entry's pattern for the page address
};

class GrantTable {
 public:
  void grant(std::string command, GrantEntry entry);

  // The entries for exactly this name, in the order granted; empty for an unknown name.
  std::span<const GrantEntry> entries(std::string_view command) const;
  std::vector<std::string_view> commands() const;  // in byte order
  std::size_t command_count() const { return grants_.size(); }

 private:
  std::map<std::string, std::vector<GrantEntry>, std::less<>> grants_;
};

struct AccessCheck {
  bool admitted = false;
  std::vector<const GrantEntry*> entries;  // the entries that admit the call
  std::string refusal;                     // the error text for the page when refused
};

// Whether a shell-style wildcard pattern matches the whole window label.
bool window_label_matches(std::string_view pattern, std::string_view label);

// Admits a call when an entry for its exact name matches the window label and the page: a
// local entry a local page, a remote entry a remote page whose address matches its pattern.
// The channel-fetch command is exempt and always admitted, with no entries.
AccessCheck check_access(const GrantTable& table, std::string_view command,
                         std::string_view window_label, const PageOrigin& page);

}  // namespace pavaro::host
