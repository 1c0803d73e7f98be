// The call that gives a written file the owner and group of the file it
// replaces (fchown). Private to the platform library; its tests put another
// call in its place to answer as file systems without owners do.
#pragma once

#include <sys/types.h>

namespace pagrin::detail {

using FileOwnerCall = int (*)(int fd, uid_t owner, gid_t group);

// Puts `call` in place of the one used now and returns that one.
FileOwnerCall ReplaceFileOwnerCall(FileOwnerCall call);

}  // namespace pagrin::detail
