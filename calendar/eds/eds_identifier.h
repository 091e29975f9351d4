// Identifiers of Evolution Data Server items: "<source>/<item>" and, for one occurrence of a
// repeating event, "<source>/<item>/<occurrence key>". Source and item are the source's UID and
// the item's iCalendar UID, with "%" and "/" (and control characters) written as %XX so that any
// UID fits; the occurrence key is the one the vdir store uses (its start in UTC, or its date).
// They depend on nothing but what EDS stores, so they stay the same from run to run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pavaro::calendar::eds {

struct EdsIdentifier {
  std::string source;
  std::string uid;
  std::string occurrence_key;  // empty: the whole item
};

std::string make_identifier(std::string_view source, std::string_view uid,
                            std::string_view occurrence_key = {});

// None for text that cannot name an item.
std::optional<EdsIdentifier> parse_identifier(std::string_view identifier);

}  // namespace pavaro::calendar::eds
