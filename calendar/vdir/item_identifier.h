// Identifiers of stored items: "<collection>/<file name without .ics>", and for one occurrence
// of a repeating event "<collection>/<file name without .ics>/<occurrence key>". They name
// files only by matching a collection's listing, never as paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pavaro::calendar::vdir {

struct ItemIdentifier {
  std::string collection;
  std::string file_name;       // with .ics
  std::string occurrence_key;  // empty: the whole item
};

std::string item_identifier(std::string_view collection, std::string_view file_name);
// The same into a text whose room is reused, for long listings.
void assign_item_identifier(std::string& identifier, std::string_view collection,
                            std::string_view file_name);
std::string occurrence_identifier(std::string_view collection, std::string_view file_name,
                                  std::string_view key);

// None for text that cannot name an item (empty parts, too many parts, NUL).
std::optional<ItemIdentifier> parse_identifier(std::string_view identifier);

}  // namespace pavaro::calendar::vdir
