/*
 * Classes a page by the protocol, hostname and port of its parsed address; the path plays no part,
 * and the address is kept as given.
 */
#include "host/core/page_origin.h"

#include "host/core/web_url.h"

namespace pavaro::host {

PageOrigin PageOrigin::of_page(std::string_view url) {
  const auto parsed = parse_web_url(url);
  const bool local = parsed && parsed->protocol == local_scheme && parsed->hostname == local_host &&
                     parsed->port.empty();
  return PageOrigin{local ? Kind::local : Kind::remote, std::string(url)};
}

}  // namespace pavaro::host
