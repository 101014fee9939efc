#pragma once

// The program's entry: the banner, the choice between the usage screen and
// a dump, the switches, and the exit code.
namespace driver {

// Runs the whole program; ends it through files::Terminate.
[[noreturn]] void Main();

}  // namespace driver
