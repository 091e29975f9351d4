// Page addresses: the URL reading, the page's origin class, the application's real access check
// for it, and the URL pattern reading and matching with the input as a pattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/src/config/access_rule.h"
#include "host/core/call_router.h"
#include "host/core/grant_table.h"
#include "host/core/page_origin.h"
#include "host/core/url_pattern.h"
#include "host/core/web_url.h"

namespace {

const pavaro::host::GrantTable& table() {
  static const auto built = pavaro::config::build_grant_table(
      pavaro::config::make_access_rule("pavaro.test"), pavaro::config::defined_permissions());
  return built.value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavaro::host;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = parse_web_url(input)) {
    // What parsing gives must read back as itself.
    const auto again = parse_web_url(url->href);
    if (!again || again->origin() != url->origin()) __builtin_trap();
    (void)origin_agrees(input, url->origin());
  }
  const auto page = PageOrigin::of_page(input);
  const auto check = check_access(table(), "apple", "main", page);
  if (check.admitted != check.refusal.empty()) __builtin_trap();
  if (const auto pattern = UrlPattern::parse(input)) {
    (void)pattern->matches("https://pavaro.test/beta/?desktop=1");
    (void)pattern->matches(input);
  }
  return 0;
}
