// Where the calling page comes from: the application's own local origin, where the host serves
// the built-in page, or anywhere else (remote), kept with its full address.
#pragma once

#include <string>
#include <string_view>

namespace pavaro::host {

// The local origin: the host's own URI scheme with the host "localhost". Each names a whole
// string literal, so data() may go to C interfaces that want a terminated string.
inline constexpr std::string_view local_scheme = "pavaro";
inline constexpr std::string_view local_host = "localhost";
inline constexpr std::string_view local_origin = "pavaro://localhost";
inline constexpr std::string_view local_page_url = "pavaro://localhost/index.html";

// The two spelled-out addresses are made of the scheme and host above.
constexpr bool made_of_local_parts(std::string_view address) {
  return address.starts_with(local_scheme) &&
         address.substr(local_scheme.size()).starts_with("://") &&
         address.substr(local_scheme.size() + 3).starts_with(local_host);
}
static_assert(made_of_local_parts(local_origin) &&
              local_origin.size() == local_scheme.size() + 3 + local_host.size());
static_assert(made_of_local_parts(local_page_url) &&
              local_page_url.substr(local_origin.size()) == "/index.html");

struct PageOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::remote;
  std::string url;  // the page's full address as the web view reports it

  bool is_local() const { return kind == Kind::local; }

  // Classes a page by its address: local when it parses as the local scheme and host with no
  // port; every other address, unparsable text included, is remote.
  static PageOrigin of_page(std::string_view url);
};

}  // namespace pavaro::host
