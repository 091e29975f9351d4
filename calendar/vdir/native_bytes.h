// Values written as this machine holds them in memory, for the listing index's own files (which
// record the byte order they were written in, and are never read elsewhere).
#pragma once

#include <cstring>
#include <string>

namespace pavaro::calendar::vdir {

template <class T>
void append_native(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

}  // namespace pavaro::calendar::vdir
