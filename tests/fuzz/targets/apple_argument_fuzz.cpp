// The apple command's two texts, the first line as `op` and the rest as `arg`, through
// dispatch on a real vdir store in a temporary folder with both kinds of access granted. Every
// call must come back with a reply whose success text is JSON.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "calendar/privacy/privacy_gate.h"
#include "calendar/vdir/vdir_store.h"
#include "desktop/src/bridge/bridge.h"

namespace {

class Allowing final : public pavaro::calendar::AccessPrompter {
 public:
  void ask(pavaro::calendar::EntityKind, pavaro::calendar::PromptAnswer answer) override {
    answer(true);
  }
};

struct Store {
  Store() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pavaro-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    folder = pattern;
    auto gate = std::make_shared<pavaro::calendar::PrivacyGate>(folder / "access.json",
                                                                std::make_shared<Allowing>());
    const auto root = folder / "calendars";
    settings.open_store = [root, gate]() -> std::unique_ptr<pavaro::calendar::Store> {
      return std::make_unique<pavaro::calendar::vdir::VdirStore>(root, gate);
    };
  }
  ~Store() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Items made by earlier inputs go now and then, so that listing stays quick.
  void tidy() {
    if (++calls % 500 != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder / "calendars", ignored);
  }
  std::filesystem::path folder;
  pavaro::bridge::BridgeSettings settings;
  unsigned calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Store store;
  store.tidy();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line = input.find('\n');
  const auto op = input.substr(0, line);
  const auto arg = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
  const auto reply = pavaro::bridge::dispatch(op, arg, store.settings);
  if (reply.ok && reply.text != "{}" &&
      nlohmann::json::parse(reply.text, nullptr, false).is_discarded()) {
    __builtin_trap();  // a success text that is not JSON
  }
  return 0;
}
