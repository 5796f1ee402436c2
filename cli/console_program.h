// The one routine behind both console programs: it takes the program's settings and runs the
// program's own window form and sequences on a terminal window.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/console.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_transfer.h"
#include "updater_common/platform.h"

namespace cli {

// A program's window form as the console drives it.
class ConsoleForm {
 public:
  virtual ~ConsoleForm() = default;
  virtual update_protocol::UpdateSession& Session() = 0;
  virtual void Load() = 0;
  virtual update_protocol::TransferOutcome Upgrade() = 0;
  // "2. Load Firmware", where the window has it.
  virtual update_protocol::TransferOutcome LoadFirmware() = 0;
};

template <typename Form>
class FormOf final : public ConsoleForm {
 public:
  explicit FormOf(updater::Platform& platform) : form_(platform) {}
  update_protocol::UpdateSession& Session() override { return form_.Session(); }
  void Load() override { form_.Load(); }
  update_protocol::TransferOutcome Upgrade() override { return form_.UpgradeSequence(); }
  update_protocol::TransferOutcome LoadFirmware() override {
    if constexpr (requires(Form & f) { f.LoadFirmware(); }) {
      return form_.LoadFirmware();
    } else {
      return update_protocol::TransferOutcome::NoDevice;
    }
  }

 private:
  Form form_;
};

// What sets one console program apart.
struct ConsoleProgram {
  std::string_view command;  // "zuzev-cli"
  const update_protocol::ProgramSettings& settings;
  const ui::Form& layout;
  bool retries = false;  // the sequence repeats failed attempts: --attempts
  bool loads = false;    // the window has "2. Load Firmware": the load command
  // The sequence ends only once the device was found again after the transfer, so the
  // device it ends with is the one to verify; otherwise the device is first waited for to
  // leave the bootloader that took the image.
  bool endsWithDeviceBack = false;
  std::function<std::unique_ptr<ConsoleForm>(updater::Platform&)> makeForm;
};

// Runs the command line (the arguments after the program's name, UTF-8) and returns the exit
// code.
int RunConsoleProgram(const ConsoleProgram& program, std::span<const std::string> args,
                      Console& console);

}  // namespace cli
