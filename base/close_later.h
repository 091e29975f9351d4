// Closing a descriptor away from the caller's thread. Closing the last descriptor of a file
// whose last name is gone frees the file's blocks, and on some file systems that waits for the
// disk (with online discard, say); a caller that has its answer need not wait for it.
#pragma once

#include "base/unique_fd.h"

namespace pavaro::base {

// Closes `fd` soon, on a thread that does nothing else.
void close_later(UniqueFd fd);

}  // namespace pavaro::base
