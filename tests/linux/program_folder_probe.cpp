// Prints the folder in which a Linux program looks for its firmware image. The program folder
// test copies it around and starts it, as a user copies an installed updater into a folder of
// their own beside an image. Given an image's file name it also takes the image as a program
// would and prints what came of it: "taken", "unreadable" or "other".
#include <iostream>

#include "update_protocol/firmware_image.h"
#include "updater_common/linux_qt_platform.h"

// A sanitized build's leak check stops the threads through /proc, which some cases take away,
// and reads its options from there too: it is turned off here.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  const std::filesystem::path folder = updater::RunningProgramFolder();
  std::cout << folder.string() << '\n';
  if (argc > 1) {
    using update_protocol::TransferOutcome;
    const auto snapshot =
        update_protocol::TakeImageSnapshot(update_protocol::ImagePath(folder, argv[1]));
    const TransferOutcome outcome = snapshot.Problem();
    std::cout << (outcome == TransferOutcome::Done              ? "taken"
                  : outcome == TransferOutcome::ImageUnreadable ? "unreadable"
                                                                : "other")
              << '\n';
  }
  return 0;
}
