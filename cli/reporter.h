// What a console program says: on a terminal a bar drawn in place on the error stream, plain
// lines where the error stream is not a terminal, or with --json one JSON object a line on the
// output stream (docs/cli.md names every field). The console's view of the session tells it
// the sequence's own captions and progress and the steps a window has no place for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/results.h"
#include "device_link/device_list.h"
#include "update_protocol/outcome.h"

namespace cli {

enum class Style { Json, Bar, Lines };

// "1.5" for version 0x0105, as the identity panel shows it without its leading space.
std::string VersionOf(std::uint16_t versionNumber);
// "F055:0A01"
std::string IdsOf(const device_link::UsbIds& ids);

// What the device one end result is about looked like: for the factory line.
struct FactoryRecord {
  std::optional<std::string> serial;
  std::string path;
  std::optional<std::string> oldVersion;
  std::optional<std::string> newVersion;
  RunResult result;
  std::uint64_t elapsedMs = 0;
  std::int32_t recordsTaken = 0;
  std::int32_t recordsTotal = 0;
  std::string utcTime;      // "2027-01-02T06:05:03Z", when the unit's run ended
  std::string imageSha256;  // of the bytes the unit was sent
};

class Reporter final {
 public:
  Reporter(Console& console, Style style, Verbosity verbosity = Verbosity::Normal);

  // The list command: one device, and the line after the last.
  void Listed(const device_link::ListedDevice& device);
  void ListEnd(std::size_t usable, std::size_t unusable, std::string_view noAccessHelp);

  // An update: the device, what it waits for, the end.
  void Found(const device_link::ListedDevice& device);
  void WaitFor(std::string device, std::optional<std::string> serial, std::uint64_t timeoutMs);
  void Verified(const device_link::ListedDevice& device);
  // A line for people only (no JSON), on the error stream.
  void Note(std::string_view text);
  // The run's end, with what can be said of the device.
  void Finished(const RunResult& result);
  void Factory(const FactoryRecord& record);

  // A unit the factory mode passes over, and why.
  void Skipped(const device_link::ListedDevice& device, std::string_view why);
  // A new device in the factory mode: nothing of the last one's run is kept.
  void StartRun();

  // What the session's view passes on: the sequence's captions, its progress and the steps a
  // window shows nothing of.
  void Status(std::string_view text);
  void Progress(std::int32_t sent, std::int16_t recordCount);
  void EntryReportSent();
  void WaitingForDevice();
  // On a terminal, the seconds the wait has left, drawn in place.
  void WaitCountdown(std::uint64_t secondsLeft);
  void Pausing(std::uint32_t milliseconds);
  // `wentAway`: a report failed because the device was gone, not because it refused it.
  void AttemptFailed(int attempt, update_protocol::TransferOutcome why, bool wentAway);

 private:
  void RecordsSent(std::int32_t sent, std::int16_t recordCount);
  void Bar(double share);
  void Json(const std::string& line) { console_.Out(line); }
  void Human(std::string_view line);
  // A line about the run's course, which -q leaves out.
  void Chatter(std::string_view line);
  void EndBar();
  std::string DeviceObject(const device_link::ListedDevice& device) const;
  void DeviceEvent(std::string_view event, const device_link::ListedDevice& device);
  std::string ProgressText() const;

  Console& console_;
  Style style_;
  Verbosity verbosity_;
  std::uint64_t runStartMs_ = 0;
  std::string waitDevice_;
  std::optional<std::string> waitSerial_;
  std::uint64_t waitTimeoutMs_ = 0;
  std::int32_t sent_ = 0;
  std::int32_t total_ = 0;
  int shownPercent_ = -1;  // the last percentage said
  std::uint64_t shownSecond_ = 0;
  bool barOpen_ = false;  // a bar is drawn on the terminal's current line
};

}  // namespace cli
