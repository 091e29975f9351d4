// The access decisions file, whatever it holds: a status for each kind, never a crash, and only
// "full access" written exactly counts as granted.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "calendar/privacy/privacy_gate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavaro::calendar;
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pavaro-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    return std::filesystem::path(pattern);
  }();
  const auto file = folder / "access.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const PrivacyGate gate(file, nullptr);
  for (const auto kind : {EntityKind::events, EntityKind::reminders}) {
    const auto status = gate.status(kind);
    if (status == AuthorizationStatus::full_access &&
        std::string_view(reinterpret_cast<const char*>(data), size).find("full access") ==
            std::string_view::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
