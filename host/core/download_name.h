// Names for files the page downloads: the name the server or page suggests, made safe to use
// as one file name in the Downloads folder, and the numbered names tried when it is taken.
#pragma once

#include <string>
#include <string_view>

namespace pavaro::host {

// One file name from `suggested`: only its last path component, control characters and
// slashes replaced, leading dots and spaces dropped, cut to at most 255 bytes on a UTF-8
// boundary (keeping the extension), and "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// `name` itself for 0, else "stem (n).ext": "report (1).pdf", "archive (2).tar.gz",
// "notes (3)". The result stays within 255 bytes.
std::string numbered_download_name(std::string_view name, unsigned n);

}  // namespace pavaro::host
