/*
 * Ends the process through abort once the message has been written and flushed.
 */
#include "base/fault.h"

#include <cstdio>
#include <cstdlib>

namespace pavaro::base {

void fault(std::string_view message) {
  // The precision bounds the read, since a string_view need not end in NUL.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace pavaro::base
