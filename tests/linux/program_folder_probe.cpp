// Prints the folder in which a Linux program looks for its firmware image. The program folder
// test copies it around and starts it, as a user copies an installed updater into a folder of
// their own beside an image.
#include <iostream>

#include "updater_common/linux_qt_platform.h"

int main() {
  std::cout << updater::RunningProgramFolder().string() << '\n';
  return 0;
}
