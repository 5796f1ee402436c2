#include "cli/console_program.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "cli/arguments.h"
#include "cli/reporter.h"
#include "cli/results.h"
#include "cli/version_text.h"
#include "device_link/device_list.h"
#include "toolkit/terminal/terminal_window.h"
#include "update_protocol/firmware_transfer.h"

#ifndef UPDATER_VERSION_TEXT
#error "the build names the version"
#endif

namespace cli {
namespace {

using device_link::ListedDevice;
using update_protocol::TransferOutcome;
using update_protocol::WaitVerdict;

// How often the device list is read while waiting for a device outside a sequence.
constexpr hid::DWORD kListIntervalMs = 250;

class ConsolePolicy final : public update_protocol::WaitPolicy {
 public:
  ConsolePolicy(std::uint64_t timeoutMs, int attempts, const ui::CloseRequest& interrupt)
      : timeoutMs_(timeoutMs), attempts_(attempts), interrupt_(interrupt) {}

  WaitVerdict AfterSleep(std::uint64_t sleptMs) override {
    if (interrupt_.Requested()) return WaitVerdict::Interrupted;
    return sleptMs >= timeoutMs_ ? WaitVerdict::TimedOut : WaitVerdict::KeepWaiting;
  }
  bool MayAttemptAgain(int failedAttempts) override {
    return attempts_ == 0 || failedAttempts < attempts_;
  }

 private:
  std::uint64_t timeoutMs_;
  int attempts_;
  const ui::CloseRequest& interrupt_;
};

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Usage(const ConsoleProgram& program) {
  const std::string c(program.command);
  std::string text = "Usage:\n  " + c + " list [--json]\n  " + c +
                     " update [--image FILE] [--serial S | --path P]";
  if (program.retries) text += " [--attempts N]";
  text += " [--timeout SECONDS] [--no-verify] [--json]\n  " + c + " update --repeat [--image FILE]";
  if (program.retries) text += " [--attempts N]";
  text += " [--timeout SECONDS] [--json]\n";
  if (program.loads)
    text += "  " + c + " load [--image FILE] [--serial S | --path P] [--timeout SECONDS] " +
            "[--no-verify] [--json]\n";
  text += "  " + c + " --version\n  " + c + " --help\n\n";
  text += "Updates the firmware of a device " + std::string(program.settings.name) +
          " serves, with the same steps as the " + std::string(program.settings.name) +
          " window.\n\n";
  text +=
      "  list         every device the program serves: path, IDs, manufacturer, product,\n"
      "               version, serial, or why it cannot be opened\n"
      "  update       restart the device into its bootloader and stream the image to it\n";
  if (program.loads)
    text += "  load         stream the image to a device that is already in its bootloader\n";
  text +=
      "  --image FILE the image to send (default: the one beside the program)\n"
      "  --serial S   the device with this serial number, when several are present\n"
      "  --path P     the device at this path (as list shows it)\n";
  if (program.retries)
    text += "  --attempts N transfer attempts before giving up (default 10; 0: no limit)\n";
  text +=
      "  --timeout S  the longest wait for the device, each time, in seconds (default 60)\n"
      "  --no-verify  do not wait for the device to come back after the update\n"
      "  --repeat     factory mode: update each new device in turn until Ctrl+C\n"
      "  --json       one JSON object a line on the output\n\n"
      "Exit codes: 0 done, 1 usage, 2 no device or several and none chosen, 3 image problem,\n"
      "4 device problem, 5 attempts exhausted, 130 interrupted.\n";
  return text;
}

// One run of the program: the platform for the device, the reporter for the user.
class Run {
 public:
  Run(const ConsoleProgram& program, const Options& options, Console& console)
      : program_(program),
        options_(options),
        console_(console),
        reporter_(console, options.json              ? Style::Json
                           : console.ErrIsTerminal() ? Style::Bar
                                                     : Style::Lines) {
    platform_.hid = console.TakeHid();
    platform_.codePage = console.TakeCodePage();
    platform_.timer = console.TakeTimer();
    platform_.programFolder = console.ProgramFolder();
    if (options.image) platform_.otherImage = PathOf(*options.image);
  }

  int Execute() {
    switch (options_.command) {
      case Command::List:
        return List();
      case Command::Update:
      case Command::Load:
        if (options_.image && !std::filesystem::exists(platform_.otherImage)) {
          const RunResult refused{kExitImage, "image_unreadable",
                                  std::string(update_protocol::ProblemCaption(
                                      update_protocol::TransferOutcome::ImageUnreadable)) +
                                      ": no file " + *options_.image};
          reporter_.Finished(refused, std::nullopt);
          return refused.exitCode;
        }
        return options_.repeat ? Factory() : UpdateChosen();
      default:
        return kExitUsage;
    }
  }

 private:
  struct OneUpdate {
    RunResult result;
    std::optional<ListedDevice> verified;
    std::optional<std::string> finishWith;
  };

  std::vector<ListedDevice> Devices() {
    return device_link::ListAcceptedDevices(*platform_.hid, program_.settings.matchRule,
                                            *platform_.codePage, console_.OpenProblems());
  }

  static std::vector<ListedDevice> Usable(const std::vector<ListedDevice>& devices) {
    std::vector<ListedDevice> usable;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(usable),
                 [](const ListedDevice& d) { return d.Usable(); });
    return usable;
  }

  int List() {
    const std::vector<ListedDevice> devices = Devices();
    for (const ListedDevice& d : devices) reporter_.Listed(d);
    const std::size_t usable = Usable(devices).size();
    reporter_.ListEnd(usable, devices.size() - usable, console_.NoAccessHelp());
    return devices.empty() ? kExitNoDevice : kExitDone;
  }

  int End(const RunResult& result, const std::optional<std::string>& finishWith = std::nullopt) {
    reporter_.Finished(result, finishWith);
    return result.exitCode;
  }

  // The one device the command line means, or the end of the run.
  int UpdateChosen() {
    const std::vector<ListedDevice> devices = Devices();
    const std::vector<ListedDevice> usable = Usable(devices);
    std::vector<ListedDevice> meant;
    std::copy_if(usable.begin(), usable.end(), std::back_inserter(meant),
                 [&](const ListedDevice& d) {
                   if (options_.serial) return d.strings.serialNumber == *options_.serial;
                   if (options_.path) return d.path == *options_.path;
                   return true;
                 });
    if (meant.empty()) {
      for (const ListedDevice& d : devices)
        if (!d.Usable()) reporter_.Listed(d);
      if (devices.size() > usable.size()) reporter_.Note(console_.NoAccessHelp());
      RunResult none = ResultOf(TransferOutcome::NoDevice);
      if (usable.empty() && !devices.empty())
        none.message = "no device that could be opened: " + devices.front().notOpened->reason;
      if (options_.serial) none.message = "no device with the serial number " + *options_.serial;
      if (options_.path) none.message = "no device at " + *options_.path;
      return End(none);
    }
    if (meant.size() > 1) {
      for (const ListedDevice& d : meant) reporter_.Listed(d);
      return End(Ambiguous());
    }
    const OneUpdate update = UpdateOne(meant.front(), OtherPaths(usable, meant.front()));
    return End(update.result, update.finishWith);
  }

  static std::vector<std::string> OtherPaths(const std::vector<ListedDevice>& usable,
                                             const ListedDevice& chosen) {
    std::vector<std::string> others;
    for (const ListedDevice& d : usable)
      if (d.path != chosen.path) others.push_back(d.path);
    return others;
  }

  std::string FinishCommand() const {
    std::string command = std::string(program_.command) + (program_.loads ? " load" : " update");
    if (options_.image) command += " --image " + *options_.image;
    return command;
  }

  // The program's own form and sequence on a terminal window, for one device.
  OneUpdate UpdateOne(const ListedDevice& chosen, std::vector<std::string> others) {
    reporter_.StartRun();
    device_link::ChosenDevice choice(chosen.path, std::move(others));
    reporter_.OnEntryReport([&choice] { choice.Restarted(); });
    reporter_.WaitFor("the device that was at " + chosen.path, chosen.strings.serialNumber,
                      options_.timeoutMs);
    ConsolePolicy policy(options_.timeoutMs, options_.attempts, console_.Interrupt());
    platform_.window =
        std::make_unique<ui::TerminalWindow>(program_.layout, reporter_, console_.Interrupt());

    TransferOutcome outcome = TransferOutcome::NoDevice;
    std::uint16_t streamedProductId = 0;
    {
      const std::unique_ptr<ConsoleForm> form = program_.makeForm(platform_);
      form->Session().Attach({&policy, &reporter_, &choice});
      form->Load();
      if (form->Session().Link().DeviceFound.IsTrue()) {
        reporter_.Found(chosen);
        if (console_.Interrupt().Requested())
          outcome = TransferOutcome::WindowClosed;
        else if (options_.command == Command::Load)
          outcome = form->LoadFirmware();
        else
          outcome = form->Upgrade();
        streamedProductId = form->Session().Link().Attributes.ProductID;
      }
      // Lets the device go, as the close box does, whatever the sequence left open.
      form->Session().Window().Close();
    }
    platform_.window.reset();
    reporter_.OnEntryReport({});

    const bool mayBeInBootloader =
        reporter_.EntryReportWasSent() || options_.command == Command::Load;
    OneUpdate update{ResultOf(outcome), std::nullopt, std::nullopt};
    if (outcome == TransferOutcome::NoDevice)
      update.result.message = "the device at " + chosen.path + " is gone";
    if (outcome != TransferOutcome::Done) {
      if (mayBeInBootloader) update.finishWith = FinishCommand();
      return update;
    }
    if (!options_.verify) return update;
    choice.Restarted();
    update.verified = WaitForReturn(choice, streamedProductId, update.result);
    // The factory mode's line says it for each device.
    if (update.verified && !options_.repeat) reporter_.Verified(*update.verified);
    return update;
  }

  // The device as it comes back with its new firmware: any accepted device the choice takes,
  // once it has left the bootloader that took the image (it went away, or shows another ID),
  // unless the sequence has already waited for that.
  std::optional<ListedDevice> WaitForReturn(const device_link::ChosenDevice& choice,
                                            std::uint16_t streamedProductId, RunResult& result) {
    reporter_.WaitingForDevice();
    bool wentAway = false;
    for (std::uint64_t sleptMs = 0;; sleptMs += kListIntervalMs) {
      const std::vector<ListedDevice> devices = Usable(Devices());
      const auto back = std::find_if(devices.begin(), devices.end(), [&](const ListedDevice& d) {
        return choice.TakesPath(d.path);
      });
      if (back == devices.end()) {
        wentAway = true;
      } else if (program_.endsWithDeviceBack || wentAway ||
                 back->ids.productId != streamedProductId) {
        return *back;
      }
      if (console_.Interrupt().Requested()) {
        result = ResultOf(TransferOutcome::WindowClosed);
        result.message = "interrupted while waiting for the device to come back";
        return std::nullopt;
      }
      if (sleptMs >= options_.timeoutMs) {
        result = NotVerified();
        return std::nullopt;
      }
      platform_.hid->Sleep(kListIntervalMs);
    }
  }

  // Each new device in turn, until interrupted; none twice.
  int Factory() {
    std::set<std::string> doneSerials;
    std::set<std::string> donePaths;  // until they are gone
    bool waitingSaid = false;
    int updated = 0;
    int failed = 0;
    while (!console_.Interrupt().Requested()) {
      const std::vector<ListedDevice> usable = Usable(Devices());
      std::erase_if(donePaths, [&](const std::string& path) {
        return std::none_of(usable.begin(), usable.end(),
                            [&](const ListedDevice& d) { return d.path == path; });
      });
      const auto next = std::find_if(usable.begin(), usable.end(), [&](const ListedDevice& d) {
        const bool serialDone = d.strings.serialNumber && !d.strings.serialNumber->empty() &&
                                doneSerials.count(*d.strings.serialNumber) > 0;
        return !serialDone && donePaths.count(d.path) == 0;
      });
      if (next == usable.end()) {
        if (!waitingSaid) reporter_.Note("waiting for the next device (Ctrl+C ends)");
        waitingSaid = true;
        platform_.hid->Sleep(kListIntervalMs);
        continue;
      }
      waitingSaid = false;
      const ListedDevice device = *next;
      const std::uint64_t startMs = console_.NowMs();
      const OneUpdate update = UpdateOne(device, OtherPaths(usable, device));
      FactoryRecord record{device.strings.serialNumber,
                           device.path,
                           VersionOf(device.version),
                           std::nullopt,
                           update.result,
                           console_.NowMs() - startMs};
      if (update.verified) record.newVersion = VersionOf(update.verified->version);
      reporter_.Factory(record);
      donePaths.insert(device.path);
      if (device.strings.serialNumber && !device.strings.serialNumber->empty())
        doneSerials.insert(*device.strings.serialNumber);
      if (update.verified) {
        donePaths.insert(update.verified->path);
        if (update.verified->strings.serialNumber &&
            !update.verified->strings.serialNumber->empty())
          doneSerials.insert(*update.verified->strings.serialNumber);
      }
      if (update.result.exitCode == kExitInterrupted) break;
      (update.result.exitCode == kExitDone ? updated : failed) += 1;
    }
    RunResult end = ResultOf(TransferOutcome::WindowClosed);
    end.message = "interrupted after " + std::to_string(updated) + " updated and " +
                  std::to_string(failed) + " failed";
    return End(end);
  }

  const ConsoleProgram& program_;
  const Options& options_;
  Console& console_;
  Reporter reporter_;
  updater::Platform platform_;
};

}  // namespace

int RunConsoleProgram(const ConsoleProgram& program, std::span<const std::string> args,
                      Console& console) {
  const ParsedArguments parsed =
      ParseArguments(args, {.retries = program.retries, .loads = program.loads});
  if (!parsed.options) {
    console.Err(std::string(program.command) + ": " + parsed.error + "\n");
    return kExitUsage;
  }
  const Options& options = *parsed.options;
  if (options.command == Command::Help) {
    console.Out(Usage(program));
    return kExitDone;
  }
  if (options.command == Command::Version) {
    console.Out(VersionText(program.command));
    return kExitDone;
  }
  Run run(program, options, console);
  return run.Execute();
}

}  // namespace cli
