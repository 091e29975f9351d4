/*
 * Builds and takes apart the slash-separated texts that name stored items. Building drops the file
 * name's extension and parsing puts it back, so a built identifier gives the same names again,
 * provided its parts are not empty and hold no slash or NUL.
 */
#include "calendar/vdir/item_identifier.h"

#include <vector>

namespace pavaro::calendar::vdir {
namespace {

constexpr std::string_view extension = ".ics";

// The name must end in the extension: its last four characters are cut off unchecked.
std::string_view stem(std::string_view file_name) {
  return file_name.substr(0, file_name.size() - extension.size());
}

}  // namespace

std::string item_identifier(std::string_view collection, std::string_view file_name) {
  std::string identifier;
  assign_item_identifier(identifier, collection, file_name);
  return identifier;
}

void assign_item_identifier(std::string& identifier, std::string_view collection,
                            std::string_view file_name) {
  identifier.assign(collection);
  identifier += '/';
  identifier += stem(file_name);
}

std::string occurrence_identifier(std::string_view collection, std::string_view file_name,
                                  std::string_view key) {
  std::string identifier = item_identifier(collection, file_name);
  identifier += '/';
  identifier += key;
  return identifier;
}

std::optional<ItemIdentifier> parse_identifier(std::string_view identifier) {
  if (identifier.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  // A fourth part is enough to know there are too many, so "a/b/c/d/e" is not split further.
  while (parts.size() < 4) {
    const auto slash = identifier.find('/');
    parts.push_back(identifier.substr(0, slash));
    if (slash == std::string_view::npos) break;
    identifier.remove_prefix(slash + 1);
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  for (const std::string_view part : parts) {
    // This also refuses "a/b/", whose empty key would otherwise read as the whole item.
    if (part.empty()) return std::nullopt;
  }
  ItemIdentifier parsed{std::string(parts[0]), std::string(parts[1]) + std::string(extension), ""};
  if (parts.size() == 3) parsed.occurrence_key = std::string(parts[2]);
  return parsed;
}

}  // namespace pavaro::calendar::vdir
