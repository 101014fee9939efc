#pragma once

// The fixed texts besides the dump. The banner and the remarks have a wide
// layout for 80 columns and a narrow one for 40; the layout is chosen
// afresh each time one of them is shown.
namespace driver {

void ShowBanner();

// The usage screen, ended by the remarks.
void ShowUsage();

}  // namespace driver
