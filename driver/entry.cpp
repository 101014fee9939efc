#include "driver/main_program.h"
#include "platform/console.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  files::StartRunTime(argc, argv);
  console::StartConsole();
  driver::Main();
}
