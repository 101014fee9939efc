#pragma once

#include <windows.h>

#include "platform/files.h"

namespace win {

enum class Transfer { Reading, Writing };

// The run-time's number for a Windows error (GetLastError()). The DOS
// numbers are Windows' own, so most pass unchanged; the same error can
// mean a read or a write error.
files::ErrorCode ErrorCodeFor(DWORD error, Transfer transfer);

}  // namespace win
