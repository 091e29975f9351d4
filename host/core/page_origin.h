// Where the calling page comes from: the application's own local origin, where the host serves
// the built-in page, or anywhere else (remote), kept with its full address.
#pragma once

#include <string>
#include <string_view>

namespace pavaro::host {

// The local origin: the host's own URI scheme with the host "localhost".
inline constexpr std::string_view local_scheme = "pavaro";
inline constexpr std::string_view local_host = "localhost";
inline constexpr std::string_view local_origin = "pavaro://localhost";
inline constexpr std::string_view local_page_url = "pavaro://localhost/index.html";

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
