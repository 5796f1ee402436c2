#include "cli/console_program.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "base/sha256.h"
#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/console_view.h"
#include "cli/reporter.h"
#include "cli/results.h"
#include "cli/version_text.h"
#include "device_link/device_list.h"
#include "device_link/device_wait.h"
#include "update_protocol/firmware_transfer.h"
#include "update_protocol/reports.h"

#ifndef UPDATER_VERSION_TEXT
#error "the build names the version"
#endif

namespace cli {
namespace {

using device_link::ListedDevice;
using update_protocol::TransferOutcome;

// How often the device list is read while waiting for a device outside a sequence.
constexpr hid::DWORD kListIntervalMs = 250;

// The char8_t string makes the path constructor read the bytes as UTF-8. A plain char string would
// be read in the platform's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool Holds(std::span<const std::uint16_t> ids, std::uint16_t productId) {
  return std::find(ids.begin(), ids.end(), productId) != ids.end();
}

// A word the shell takes as it is, or the word quoted for the shell the program runs in.
std::string ForTheShell(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:=+,@").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
  });
  if (plain) return word;
#ifdef _WIN32
  // cmd.exe and PowerShell both take a double-quoted word; a file name holds no quote.
  return "\"" + word + "\"";
#else
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

// "2027-01-02T06:05:03Z"
std::string UtcText(std::int64_t unixMs) {
  const std::int64_t seconds = unixMs >= 0 ? unixMs / 1000 : 0;
  const std::int64_t days = seconds / 86400;
  const std::int64_t daySeconds = seconds % 86400;
  // Civil date from the days since 1970-01-01, in the proleptic Gregorian calendar.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(daySeconds / 3600),
                static_cast<long long>(daySeconds / 60 % 60),
                static_cast<long long>(daySeconds % 60));
  return text;
}

// One run of the program: the platform for the device, the reporter for the user.
class Run {
 public:
  Run(const ConsoleProgram& program, const Options& options, Console& console)
      : program_(program),
        options_(options),
        console_(console),
        reporter_(console,
                  options.json              ? Style::Json
                  : console.ErrIsTerminal() ? Style::Bar
                                            : Style::Lines,
                  options.verbosity),
        hid_(console.TakeHid()),
        codePage_(console.TakeCodePage()),
        timer_(console.TakeTimer()),
        programFolder_(console.ProgramFolder()) {
    if (options.image) otherImage_ = PathOf(*options.image);
  }

  int Execute() {
    switch (options_.command) {
      case Command::List:
        return List();
      case Command::Update:
      case Command::Load:
        // The image first: a wrong one is said even with no device present.
        if (const std::optional<RunResult> refused = TakeImage()) return End(*refused);
        return options_.repeat ? Factory() : UpdateChosen();
      case Command::Reboot:
        return UpdateChosen();
      default:
        return kExitUsage;
    }
  }

 private:
  struct OneUpdate {
    RunResult result;
    std::optional<ListedDevice> verified;
    RunFacts facts;
    std::set<std::string> paths;  // every path the device was seen at in its run
  };

  // The one snapshot every device of this run is sent, or why there is none.
  std::optional<RunResult> TakeImage() {
    // A file named on the command line is never created: only the program's own image is.
    const bool named = !otherImage_.empty();
    const update_protocol::ImageSnapshot snapshot = update_protocol::TakeImageSnapshot(
        named ? otherImage_
              : update_protocol::ImagePath(programFolder_, program_.settings.imageFileName),
        named ? update_protocol::MissingImage::Refused : update_protocol::MissingImage::Created);
    if (snapshot.Image() == nullptr) {
      RunResult refused = ResultOf(snapshot.Problem());
      if (snapshot.Problem() == TransferOutcome::ImageMissing)
        refused.message += ": no file " + *options_.image;
      else if (named && snapshot.Why())
        refused.message = std::string(update_protocol::ProblemCaption(snapshot.Problem())) +
                          ": cannot look at " + *options_.image + ": " + snapshot.Why().message();
      return refused;
    }
    image_.emplace(*snapshot.Image());
    imageSha256_ = base::Sha256Hex(image_->Bytes());
    return std::nullopt;
  }

  std::vector<ListedDevice> Devices() {
    return device_link::ListAcceptedDevices(*hid_, program_.settings.matchRule, *codePage_,
                                            console_.OpenProblems());
  }

  static std::vector<ListedDevice> Usable(const std::vector<ListedDevice>& devices) {
    std::vector<ListedDevice> usable;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(usable),
                 [](const ListedDevice& d) { return d.Usable(); });
    return usable;
  }

  static bool NoAccessTo(const ListedDevice& d) { return d.notOpened && d.notOpened->noAccess; }

  // The devices of the first search. With --wait it waits, as long as it may, until one that
  // `wanted` takes is there; Ctrl+C ends the wait like a search that found none.
  template <typename Wanted>
  std::vector<ListedDevice> FirstSearch(Wanted&& wanted) {
    std::vector<ListedDevice> devices;
    const auto look = [&] {
      devices = Devices();
      return std::any_of(devices.begin(), devices.end(), wanted);
    };
    if (!options_.firstSearchWaitMs) {
      look();
      return devices;
    }
    const std::uint64_t limitMs = *options_.firstSearchWaitMs;
    device_link::WaitUntilFound(*hid_, {.intervalMs = kListIntervalMs, .looksFirst = true}, look,
                                [&](std::uint64_t sleptMs) {
                                  if (sleptMs == 0) reporter_.Note("waiting for a device");
                                  return sleptMs < limitMs && !console_.Interrupt().Requested();
                                });
    return devices;
  }

  bool Meant(const ListedDevice& d) const {
    if (!d.Usable()) return false;
    if (options_.serial) return d.strings.serialNumber == *options_.serial;
    if (options_.path) return d.path == *options_.path;
    return true;
  }

  int List() {
    const std::vector<ListedDevice> devices = FirstSearch([](const ListedDevice&) { return true; });
    for (const ListedDevice& d : devices) reporter_.Listed(d);
    const std::size_t usable = Usable(devices).size();
    reporter_.ListEnd(usable, devices.size() - usable, console_.NoAccessHelp());
    if (devices.empty()) return kExitNoDevice;
    if (usable == 0)
      return std::any_of(devices.begin(), devices.end(), NoAccessTo) ? kExitNoAccess : kExitDevice;
    return kExitDone;
  }

  int End(const RunResult& result) {
    reporter_.Finished(result);
    return result.exitCode;
  }

  // The one device the command line means, or the end of the run.
  int UpdateChosen() {
    const std::vector<ListedDevice> devices =
        FirstSearch([this](const ListedDevice& d) { return Meant(d); });
    if (console_.Interrupt().Requested())
      return End(WithDevice(Interrupted(), {}, FinishCommand()));
    const std::vector<ListedDevice> usable = Usable(devices);
    std::vector<ListedDevice> meant;
    std::copy_if(usable.begin(), usable.end(), std::back_inserter(meant),
                 [&](const ListedDevice& d) { return Meant(d); });
    if (meant.empty()) {
      for (const ListedDevice& d : devices)
        if (!d.Usable()) reporter_.Listed(d);
      if (devices.size() > usable.size()) reporter_.Note(console_.NoAccessHelp());
      RunResult none = ResultOf(TransferOutcome::NoDevice);
      const std::size_t unopened = devices.size() - usable.size();
      if (usable.empty() && !devices.empty())
        none.message = "no device that could be opened: " + devices.front().notOpened->reason;
      if (options_.serial) none.message = "no device with the serial number " + *options_.serial;
      if (options_.path) none.message = "no device at " + *options_.path;
      // A device the user may not open could be the one meant: that is the reason to give.
      if (unopened > 0 && (options_.serial || options_.path))
        none.message += " among those that could be opened; " + std::to_string(unopened) +
                        " could not be, and may be it";
      if (std::any_of(devices.begin(), devices.end(), NoAccessTo)) none = NoAccess(none.message);
      return End(none);
    }
    if (meant.size() > 1) {
      for (const ListedDevice& d : meant) reporter_.Listed(d);
      return End(Ambiguous());
    }
    return End(UpdateOne(meant.front(), OtherPaths(usable, meant.front())).result);
  }

  // The paths of the other usable devices at the moment of choosing. They go into the choice along
  // with the chosen path, so that it can tell the bystanders apart once the device restarts.
  static std::vector<std::string> OtherPaths(const std::vector<ListedDevice>& usable,
                                             const ListedDevice& chosen) {
    std::vector<std::string> others;
    for (const ListedDevice& d : usable)
      if (d.path != chosen.path) others.push_back(d.path);
    return others;
  }

  // What finishes an update cut short: the load command where the program has one, else
  // another update (its bootloader is served under the application's ID).
  std::string FinishCommand() const {
    std::string command =
        std::string(program_.command) + (program_.loadFirmware != nullptr ? " load" : " update");
    if (options_.image) command += " --image " + ForTheShell(*options_.image);
    return command;
  }
  std::string UpdateCommand() const { return std::string(program_.command) + " update"; }

  // When a wait ended at its timeout, a device of the family that came back where the user may
  // not open it is the reason, not the time.
  std::optional<RunResult> NoAccessToReturned(const device_link::ChosenDevice& choice) {
    for (const ListedDevice& d : Devices())
      if (NoAccessTo(d) && choice.TakesPath(d.path))
        return NoAccess("the device came back at " + d.path + ", but may not be opened: " +
                        d.notOpened->reason + "; " + console_.NoAccessHelp());
    return std::nullopt;
  }

  // The program's own sequence, with the console as its view, for one device.
  OneUpdate UpdateOne(const ListedDevice& chosen, std::vector<std::string> others) {
    reporter_.StartRun();
    OneUpdate update{ResultOf(TransferOutcome::NoDevice), std::nullopt, {}, {chosen.path}};
    update.facts.recordsTotal = image_ ? static_cast<std::int32_t>(image_->FullRecords()) : 0;
    update.facts.startedInBootloader = options_.command == Command::Load;
    if (options_.command == Command::Load && !Holds(program_.bootloaderIds, chosen.ids.productId)) {
      update.result = NotInBootloader(UpdateCommand());
      update.facts.startedInBootloader = false;
      return update;
    }
    if (options_.command == Command::Reboot &&
        !Holds(program_.applicationIds, chosen.ids.productId)) {
      update.result = AlreadyInBootloader();
      update.facts.startedInBootloader = true;
      update.result = WithDevice(update.result, update.facts, FinishCommand());
      return update;
    }
    device_link::ChosenDevice choice(chosen.path, std::move(others));
    choice.ComesBackAs(program_.bootloaderIds);
    reporter_.WaitFor("the device that was at " + chosen.path, chosen.strings.serialNumber,
                      options_.timeoutMs);
    AnswerCount answers(*hid_);
    device_link::DeviceLink link(answers);
    ConsoleView view(reporter_, console_, options_, choice, answers, link);
    update_protocol::UpdateSession session({.api = answers,
                                            .view = view,
                                            .link = link,
                                            .codePage = *codePage_,
                                            .timer = *timer_,
                                            .programFolder = programFolder_,
                                            .otherImage = otherImage_,
                                            .choice = &choice,
                                            .image = image_ ? &*image_ : nullptr},
                                           program_.settings);
    TransferOutcome outcome = TransferOutcome::NoDevice;
    session.FirstSearch();
    if (link.DeviceFound.IsTrue()) {
      reporter_.Found(chosen);
      if (!view.StillWanted())
        outcome = TransferOutcome::Stopped;
      else if (options_.command == Command::Reboot)
        outcome = Reboot(session);
      else if (options_.command == Command::Load)
        outcome = program_.loadFirmware(session);
      else
        outcome = program_.upgrade(session);
    }
    // Lets the device go, as the close box does, whatever the sequence left open.
    link.ClosePair();

    update.paths.insert(view.TransferPaths().begin(), view.TransferPaths().end());
    update.facts.entryReportSent = view.EntryReportWasSent();
    update.facts.entryReportRefused = view.EntryReportWasSent() && answers.EntryRefused();
    update.facts.recordsSent = answers.Sent();
    update.facts.recordsTaken = answers.Taken();
    update.result = ResultOfRun(outcome, view, choice, chosen, update.facts, answers.WentAway());
    if (options_.command == Command::Reboot && update.result.exitCode == kExitDone) {
      if (update.facts.entryReportRefused)
        update.result = EntryReportRefused();
      else
        update.result.message =
            "the entry report went out: the device restarts into its bootloader";
      update.result = WithDevice(update.result, update.facts, FinishCommand());
      return update;
    }
    // A transfer that nobody looks after: the device took every record, and that is all.
    if (update.result.exitCode == kExitDone && !options_.verify) update.facts.notVerified = true;
    if (update.result.exitCode != kExitDone || !options_.verify) {
      update.result = WithDevice(update.result, update.facts, FinishCommand());
      return update;
    }
    choice.Restarted();
    update.verified = WaitForApplication(choice, chosen, update.result);
    if (update.verified) {
      update.facts.backInApplication = true;
      update.paths.insert(update.verified->path);
    }
    update.result = WithDevice(update.result, update.facts, FinishCommand());
    // The factory mode's line says it for each device.
    if (update.verified && !options_.repeat) reporter_.Verified(*update.verified);
    return update;
  }

  // The entry report alone, as the upgrade sends it, for bench work: nothing else is sent and
  // nothing is waited for.
  static TransferOutcome Reboot(update_protocol::UpdateSession& session) {
    if (!session.CapsKnown()) return TransferOutcome::CapsUnreadable;
    if (!update_protocol::FitsEntryReport(session.Link().FeatureReportLength()))
      return TransferOutcome::DeviceCannotTakeReports;
    session.SendBootloaderEntryReport();
    session.Link().ClosePair();
    return TransferOutcome::Done;
  }

  // What the sequence's end means, with what the console saw.
  RunResult ResultOfRun(TransferOutcome outcome, const ConsoleView& view,
                        const device_link::ChosenDevice& choice, const ListedDevice& chosen,
                        const RunFacts& facts, bool wentAway) {
    if (outcome == TransferOutcome::Stopped) {
      switch (view.End()) {
        case ConsoleEnd::TimedOut:
          if (facts.entryReportRefused && facts.recordsSent == 0) return EntryReportRefused();
          return NoAccessToReturned(choice).value_or(DeviceNotBack());
        case ConsoleEnd::AttemptsExhausted:
          return AttemptsExhausted();
        default:
          return Interrupted();
      }
    }
    if (outcome == TransferOutcome::ReportRejected && wentAway) return DeviceWentAway();
    if (outcome == TransferOutcome::NoDevice) {
      RunResult gone = ResultOf(outcome);
      gone.message = "the device at " + chosen.path + " is gone";
      return gone;
    }
    // A single pass does not look at the answers: the console does.
    if (outcome == TransferOutcome::Done && facts.recordsTotal > 0 &&
        program_.pass == ConsoleProgram::Pass::Single &&
        (facts.recordsTaken < facts.recordsSent || facts.recordsSent < facts.recordsTotal))
      return RecordsNotTaken(facts.recordsTaken, facts.recordsTotal, wentAway);
    return ResultOf(outcome);
  }

  // The device as it comes back with its new firmware: the device the choice takes, under an
  // application ID. Back under a bootloader ID only, it did not take the image as a whole.
  std::optional<ListedDevice> WaitForApplication(const device_link::ChosenDevice& choice,
                                                 const ListedDevice& chosen, RunResult& result) {
    // A retrying sequence ends only once it has found the device again: that wait was said.
    if (program_.pass == ConsoleProgram::Pass::Single) reporter_.WaitingForDevice();
    // A unit with a serial number is known by it: another unit plugged in meanwhile is not
    // the one that was updated.
    const auto isTheUnit = [&](const ListedDevice& d) {
      const auto& serial = chosen.strings.serialNumber;
      return !serial || serial->empty() || d.strings.serialNumber == serial;
    };
    std::optional<ListedDevice> back;
    bool inBootloader = false;
    ConsoleEnd end = ConsoleEnd::None;
    const auto look = [&] {
      for (const ListedDevice& d : Usable(Devices())) {
        if (!choice.TakesPath(d.path)) continue;
        if (Holds(program_.applicationIds, d.ids.productId) && isTheUnit(d)) {
          back = d;
          return true;
        }
        if (!Holds(program_.applicationIds, d.ids.productId)) inBootloader = true;
      }
      return false;
    };
    const auto goOn = [&](std::uint64_t sleptMs) {
      if (console_.Interrupt().Requested())
        end = ConsoleEnd::Interrupted;
      else if (sleptMs >= options_.timeoutMs)
        end = ConsoleEnd::TimedOut;
      return end == ConsoleEnd::None;
    };
    if (device_link::WaitUntilFound(*hid_, {.intervalMs = kListIntervalMs, .looksFirst = true},
                                    look, goOn) == device_link::WaitEnd::Found)
      return back;
    if (end == ConsoleEnd::Interrupted) {
      result = Interrupted();
      result.message = "interrupted while waiting for the device to come back";
    } else if (const std::optional<RunResult> noAccess = NoAccessToReturned(choice)) {
      result = *noAccess;
    } else {
      result = inBootloader ? BackInBootloader() : NotVerified();
    }
    return std::nullopt;
  }

  // Each new device in turn, until interrupted; none twice. A unit is known by its serial
  // number where it has one, and by every path it was seen at during its run.
  int Factory() {
    std::set<std::string> doneSerials;
    std::set<std::string> failedSerials;  // of those, the units whose update failed
    std::set<std::string> donePaths;      // until they are gone
    std::set<std::string> notedPaths;     // skipped ones already said, until they are gone
    int updated = 0;
    int failed = 0;
    std::optional<RunResult> interruptedRun;
    for (;;) {
      std::vector<ListedDevice> usable;
      std::optional<ListedDevice> next;
      // The next unit: a device that is neither done in this run nor in its bootloader.
      const auto look = [&] {
        usable = Usable(Devices());
        const auto gone = [&](const std::string& path) {
          return std::none_of(usable.begin(), usable.end(),
                              [&](const ListedDevice& d) { return d.path == path; });
        };
        std::erase_if(donePaths, gone);
        std::erase_if(notedPaths, gone);
        for (const ListedDevice& d : usable) {
          const std::string why = WhySkipped(d, doneSerials, donePaths, failedSerials);
          if (why.empty() && !next) next = d;
          if (!why.empty() && notedPaths.insert(d.path).second) reporter_.Skipped(d, why);
        }
        return next.has_value();
      };
      const auto goOn = [&](std::uint64_t sleptMs) {
        if (sleptMs == 0) reporter_.Note("waiting for the next device (Ctrl+C ends)");
        return !console_.Interrupt().Requested();
      };
      if (console_.Interrupt().Requested() ||
          device_link::WaitUntilFound(*hid_, {.intervalMs = kListIntervalMs, .looksFirst = true},
                                      look, goOn) == device_link::WaitEnd::Ended)
        break;
      const ListedDevice device = *next;
      const std::uint64_t startMs = console_.NowMs();
      const OneUpdate update = UpdateOne(device, OtherPaths(usable, device));
      FactoryRecord record{device.strings.serialNumber,
                           device.path,
                           VersionOf(device.version),
                           std::nullopt,
                           update.result,
                           console_.NowMs() - startMs,
                           update.facts.recordsTaken,
                           update.facts.recordsTotal,
                           UtcText(console_.UnixTimeMs()),
                           imageSha256_};
      if (update.verified) record.newVersion = VersionOf(update.verified->version);
      reporter_.Factory(record);
      donePaths.insert(update.paths.begin(), update.paths.end());
      for (const std::optional<std::string>& serial :
           {device.strings.serialNumber,
            update.verified ? update.verified->strings.serialNumber : std::nullopt})
        if (serial && !serial->empty()) {
          doneSerials.insert(*serial);
          if (update.result.exitCode != kExitDone) failedSerials.insert(*serial);
        }
      notedPaths.insert(donePaths.begin(), donePaths.end());
      if (update.result.exitCode == kExitInterrupted) {
        interruptedRun = update.result;
        break;
      }
      (update.result.exitCode == kExitDone ? updated : failed) += 1;
    }
    RunResult end = Interrupted();
    end.message = "interrupted after " + std::to_string(updated) + " updated and " +
                  std::to_string(failed) + " failed";
    if (interruptedRun) {
      end.device = interruptedRun->device;
      end.finishWith = interruptedRun->finishWith;
    } else {
      end.device = DeviceState{false, "no device was being updated"};
    }
    return End(end);
  }

  // Why the factory mode passes over a device it sees, or nothing when it is a new unit.
  std::string WhySkipped(const ListedDevice& d, const std::set<std::string>& doneSerials,
                         const std::set<std::string>& donePaths,
                         const std::set<std::string>& failedSerials) const {
    const bool failed = d.strings.serialNumber && failedSerials.count(*d.strings.serialNumber) > 0;
    const std::string why = WhySkipped(d, doneSerials, donePaths);
    if (failed && why.starts_with("already"))
      return "already tried in this run, and it failed: a new run tries it again";
    return why;
  }
  std::string WhySkipped(const ListedDevice& d, const std::set<std::string>& doneSerials,
                         const std::set<std::string>& donePaths) const {
    const bool serialDone = d.strings.serialNumber && !d.strings.serialNumber->empty() &&
                            doneSerials.count(*d.strings.serialNumber) > 0;
    if (serialDone || donePaths.count(d.path) > 0) return "already updated in this run";
    if (!Holds(program_.applicationIds, d.ids.productId))
      return "in its bootloader: '" + FinishCommand() + "' finishes it";
    return {};
  }

  const ConsoleProgram& program_;
  const Options& options_;
  Console& console_;
  Reporter reporter_;
  std::unique_ptr<hid::HidApi> hid_;
  std::unique_ptr<device_link::CodePage> codePage_;
  std::unique_ptr<update_protocol::TimerPrecision> timer_;
  std::filesystem::path programFolder_;
  std::filesystem::path otherImage_;
  std::optional<update_protocol::FirmwareImage> image_;
  std::string imageSha256_;
};

// A write that failed never ended the run; it is said at the end, where it still can be.
int WithOutputCheck(const ConsoleProgram& program, int exitCode, Console& console) {
  if (!console.OutputFailed()) return exitCode;
  console.Err(std::string(program.command) + ": some of the output could not be written\n");
  return exitCode == kExitDone ? kExitOutputLost : exitCode;
}

}  // namespace

int RunConsoleProgram(const ConsoleProgram& program, std::span<const std::string> args,
                      Console& console) {
  const ProgramAbilities commandLine = CommandLineOf(program);
  const ParsedArguments parsed = ParseArguments(args, commandLine.abilities);
  if (!parsed.options) {
    console.Err(std::string(program.command) + ": " + parsed.error + "\n");
    return kExitUsage;
  }
  const Options& options = *parsed.options;
  if (options.command == Command::Help) {
    console.Out(HelpFor(commandLine, options.helpFor, console.TerminalColumns()));
    return kExitDone;
  }
  if (options.command == Command::Version) {
    console.Out(VersionText(program.command));
    return kExitDone;
  }
  Run run(program, options, console);
  return WithOutputCheck(program, run.Execute(), console);
}

}  // namespace cli
