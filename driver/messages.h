#pragma once

#include "platform/files.h"

namespace driver {

// Writes the one-line message for an error code and ends the line.
void ShowErrorMessage(files::ErrorCode code);

}  // namespace driver
