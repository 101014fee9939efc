#pragma once

#include "platform/files.h"

namespace posix {

enum class Transfer { Reading, Writing };

// The run-time's number for a system call that failed with errno error;
// the same errno can mean a read or a write error.
files::ErrorCode ErrorCodeFor(int error, Transfer transfer);

}  // namespace posix
