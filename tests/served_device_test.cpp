// The served device's model, which the simulator, the Wine tests' stand-in hid.dll and the uhid
// emulator all play: what it accepts in each mode, and when it vanishes and comes back, on
// the time it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_settings.h"
#include "simulator/served_device.h"

namespace {

using sim::DeviceMode;

constexpr std::uint8_t kLead = 0x40;
// Report lengths with the first byte included: 65 for the application's entry report and 101 for
// the bootloader's data report.
constexpr sim::ReportLengths kLengths{65, 101};

// The rules common to all the tests. entryReportId keeps its default, which has to be 8 for the
// timing tests to work, because EntryReport writes 8 and only the acceptance test sets the field
// itself.
sim::ServedDeviceRules Rules(DeviceMode startMode) {
  sim::ServedDeviceRules rules;
  rules.entryGuard = device_settings::kOrvexUpdateEntryGuard;
  rules.dataReportId = kLead;
  rules.startMode = startMode;
  return rules;
}

// Builds the ID byte, then the guard from index 1, then zeros. The length must be at least 1,
// since the ID is written without a check.
std::vector<std::uint8_t> EntryReport(std::size_t length = kLengths.application) {
  std::vector<std::uint8_t> r(length, 0);
  r[0] = 8;
  const auto& guard = device_settings::kOrvexUpdateEntryGuard;
  // The second condition lets a case ask for a report shorter than the guard: with length 3 only
  // the first two guard bytes fit, at indexes 1 and 2.
  for (std::size_t i = 0; i < guard.size() && 1 + i < length; ++i) r[1 + i] = guard[i];
  return r;
}

// A record of 40 nonzero bytes: only the bytes after it must be zeros.
std::vector<std::uint8_t> DataReport(std::size_t length = kLengths.bootloader) {
  std::vector<std::uint8_t> r(length, 0);
  r[0] = kLead;
  // Bytes 1 to 40 hold the values 1 to 40, so a length of 41 just fits the record and 40 cuts off
  // its last byte. The two cases on room for a record rest on this.
  for (std::size_t i = 1; i <= 40 && i < length; ++i) r[i] = static_cast<std::uint8_t>(i);
  return r;
}

// Changes one byte of its own copy of the report. The value is an int because guard[0] ^ 1 is one
// after promotion, and at() throws if a case names an index outside the report.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> report, std::size_t at, int value) {
  report.at(at) = static_cast<std::uint8_t>(value);
  return report;
}

struct AcceptanceCase {
  const char* what;
  DeviceMode mode;
  std::vector<std::uint8_t> report;
  bool accepted;
  // The last two fields have defaults so that a row gives them only when the case is about another
  // report length or another configured entry ID.
  sim::ReportLengths lengths = kLengths;
  std::uint8_t entryReportId = 8;
};

TEST(ServedDevice, AcceptsExactlyTheReportsOfItsMode) {
  constexpr auto app = DeviceMode::Application;
  constexpr auto boot = DeviceMode::Bootloader;
  const auto& guard = device_settings::kOrvexUpdateEntryGuard;
  const std::vector<AcceptanceCase> cases = {
      {"the entry report", app, EntryReport(), true},
      {"another report ID", app, With(EntryReport(), 0, 9), false},
      {"guard byte 1 changed", app, With(EntryReport(), 1, guard[0] ^ 1), false},
      {"guard byte 2 changed", app, With(EntryReport(), 2, guard[1] ^ 1), false},
      {"guard byte 3 changed", app, With(EntryReport(), 3, guard[2] ^ 1), false},
      {"one byte shorter", app, EntryReport(64), false},
      {"one byte longer", app, EntryReport(66), false},
      {"anything after the guard", app, With(EntryReport(), 64, 0xFF), true},
      {"a report too short for the guard", app, EntryReport(3), false, {3, 101}},
      {"the configured entry report ID", app, With(EntryReport(), 0, 5), true, kLengths, 5},
      {"ID 8 where another is configured", app, EntryReport(), false, kLengths, 5},
      {"a data report to the application", app, DataReport(65), false},
      {"a data report", boot, DataReport(), true},
      {"another lead byte", boot, With(DataReport(), 0, 0x00), false},
      {"one byte shorter", boot, DataReport(100), false},
      {"one byte longer", boot, DataReport(102), false},
      {"a byte after the record", boot, With(DataReport(), 41, 1), false},
      {"the last byte set", boot, With(DataReport(), 100, 1), false},
      {"a report without room for a record", boot, DataReport(40), false, {65, 40}},
      {"a record that just fits", boot, DataReport(41), true, {65, 41}},
      {"the entry report to the bootloader", boot, EntryReport(101), false},
  };
  for (const auto& c : cases) {
    auto rules = Rules(c.mode);
    rules.entryReportId = c.entryReportId;
    // A new device for each row, so that a restart or refusal set off by one report cannot affect
    // the next.
    sim::ServedDevice device(c.lengths, rules);
    const sim::ReportAnswer answer = device.Receive(0, c.report);
    EXPECT_EQ(answer.accepted, c.accepted) << c.what;
    // The answer carries the mode in which the report was received, so even the accepted entry
    // report is answered as Application.
    EXPECT_EQ(answer.mode, c.mode) << c.what;
  }
}

enum class Send { Nothing, Entry, Record, BadRecord };

// At atMs the step sends a report (or nothing) and then sees the device in `mode`.
struct Step {
  // Time on the model's own scale, not a real clock. The steps of a case run in order on one
  // device, so the times in a case go up.
  std::uint64_t atMs;
  Send send;
  DeviceMode mode;
  // Not looked at when the step sends nothing.
  bool accepted = false;
};

struct TimingCase {
  const char* what;
  sim::ServedDeviceRules rules;
  std::vector<Step> steps;
  // Counted when the application is back, not when the device leaves: the cases that end while it
  // is still away after a whole image expect 0.
  std::size_t restartsIntoApplication = 0;
};

// The two restart times differ so that mixing them up shows. With a reset after 20 ms, an entry
// report at 100 means away at 120 and in the bootloader at 420. recordsPerImage stays 0 in the
// cases that send no whole image.
sim::ServedDeviceRules Timed(DeviceMode startMode, std::uint64_t resetAfterMs,
                             std::size_t recordsPerImage = 0) {
  auto rules = Rules(startMode);
  rules.resetAfterMs = resetAfterMs;
  rules.restartToBootloaderMs = 300;
  rules.restartToApplicationMs = 200;
  rules.recordsPerImage = recordsPerImage;
  return rules;
}

// Applies a change to a copy of the rules and returns it, so a table row can set an extra rule in
// place.
template <typename Tune>
sim::ServedDeviceRules Tuned(sim::ServedDeviceRules rules, Tune tune) {
  tune(rules);
  return rules;
}

std::vector<std::uint8_t> ReportFor(Send send) {
  switch (send) {
    case Send::Entry:
      return EntryReport();
    case Send::Record:
      return DataReport();
    case Send::BadRecord:
      // Right length and record but wrong first byte, so the lead byte alone makes it malformed.
      return With(DataReport(), 0, 0x00);
    case Send::Nothing:
      break;
  }
  return {};
}

// Refusals are by report number and the image count starts again after them. With three records
// per image and number 2 refused, the record at 10 is lost and those at 30, 40 and 50 complete the
// image. In the malformed case the bad report is number 1, so the refused number 3 is the one at
// 30. A second entry report during the reset is accepted but does not move the deadline: away
// stays at 50, not 60.
TEST(ServedDevice, RestartsWhenItsRulesSay) {
  constexpr auto app = DeviceMode::Application;
  constexpr auto boot = DeviceMode::Bootloader;
  constexpr auto away = DeviceMode::Away;
  const std::vector<TimingCase> cases = {
      {"after the entry report, a moment for its answer, then the way into the bootloader",
       Timed(app, 20),
       {{100, Send::Entry, app, true},
        {119, Send::Nothing, app},
        {120, Send::Nothing, away},
        {419, Send::Nothing, away},
        {420, Send::Nothing, boot}}},
      {"into the application after a whole image",
       Timed(boot, 0, 3),
       {{10, Send::Record, boot, true},
        {20, Send::Record, boot, true},
        {30, Send::Record, away, true},
        {229, Send::Nothing, away},
        {230, Send::Nothing, app}},
       1},
      {"a refusal starts the image over",
       Tuned(Timed(boot, 0, 3), [](auto& r) { r.rejectDataReports = {2}; }),
       {{10, Send::Record, boot, true},
        {20, Send::Record, boot, false},
        {30, Send::Record, boot, true},
        {40, Send::Record, boot, true},
        {50, Send::Record, away, true}}},
      {"a malformed report is numbered and starts the image over",
       Tuned(Timed(boot, 0, 2), [](auto& r) { r.rejectDataReports = {3}; }),
       {{10, Send::BadRecord, boot, false},
        {20, Send::Record, boot, true},
        {30, Send::Record, boot, false},
        {40, Send::Record, boot, true},
        {50, Send::Record, away, true}}},
      {"a report that would restart it while it resets gets only its answer",
       Timed(app, 50),
       {{0, Send::Entry, app, true},
        {10, Send::Entry, app, true},
        {49, Send::Nothing, app},
        {50, Send::Nothing, away},
        {350, Send::Nothing, boot}}},
      {"nothing reaches it while it is away",
       Timed(app, 0),
       {{0, Send::Entry, away, true}, {10, Send::Entry, away, false}, {300, Send::Nothing, boot}}},
      {"a device that never comes back",
       Tuned(Timed(app, 0), [](auto& r) { r.staysAwayAfterEntry = true; }),
       {{0, Send::Entry, away, true}, {1'000'000'000, Send::Nothing, away}}},
      {"it first appears at its time, in its start mode",
       Tuned(Timed(boot, 0), [](auto& r) { r.appearAtMs = 500; }),
       {{0, Send::Record, away, false}, {499, Send::Nothing, away}, {500, Send::Nothing, boot}}},
      {"a second update takes a whole image again",
       Timed(boot, 0, 2),
       {{0, Send::Record, boot, true},
        {10, Send::Record, away, true},
        {210, Send::Entry, away, true},
        {510, Send::Record, boot, true},
        {520, Send::Record, away, true},
        {720, Send::Nothing, app}},
       2},
  };
  for (const auto& c : cases) {
    sim::ServedDevice device(kLengths, c.rules);
    for (const Step& step : c.steps) {
      const std::string at = std::string(c.what) + ", at " + std::to_string(step.atMs) + " ms";
      if (step.send != Send::Nothing) {
        // Receive must bring the model up to its time before judging the report: in the last case
        // the entry report at 210 is the first call after the device went away at 10, and it has
        // to find the application back.
        EXPECT_EQ(device.Receive(step.atMs, ReportFor(step.send)).accepted, step.accepted) << at;
      }
      // Asked after the report, so with a reset time of 0 a step sees the device away at the very
      // moment its report was accepted.
      EXPECT_EQ(device.ModeAt(step.atMs), step.mode) << at;
    }
    EXPECT_EQ(device.RestartsIntoApplication(), c.restartsIntoApplication) << c.what;
  }
}

// An emulator on a real clock sleeps until the next change the model names.
TEST(ServedDevice, NamesWhenEachChangeIsDueAndCountsItsAppearances) {
  sim::ServedDevice device(kLengths, Timed(DeviceMode::Application, 20));
  // Kept as a base because only the difference between appearances matters, not the number the
  // model starts from.
  const std::uint64_t first = device.StateAt(0).appearance;
  EXPECT_EQ(device.NextChangeAt(), std::nullopt);
  EXPECT_TRUE(device.Receive(100, EntryReport()).restarts);
  // The report came at 100 and the reset takes 20 ms. Once the device is away, the next change is
  // 300 ms after that, at 420.
  EXPECT_EQ(device.NextChangeAt(), std::optional<std::uint64_t>(120));
  EXPECT_EQ(device.StateAt(120).mode, DeviceMode::Away);
  EXPECT_EQ(device.NextChangeAt(), std::optional<std::uint64_t>(420));
  const sim::DeviceState back = device.StateAt(420);
  EXPECT_EQ(back.mode, DeviceMode::Bootloader);
  // Leaving and coming back count as one new appearance, so a caller can tell a returned device
  // from the one it had.
  EXPECT_EQ(back.appearance, first + 1);
  EXPECT_EQ(device.NextChangeAt(), std::nullopt);

  auto rules = Timed(DeviceMode::Application, 0);
  rules.staysAwayAfterEntry = true;
  sim::ServedDevice gone(kLengths, rules);
  gone.Receive(0, EntryReport());
  EXPECT_EQ(gone.StateAt(0).mode, DeviceMode::Away);
  EXPECT_EQ(gone.NextChangeAt(), std::nullopt) << "nothing is due: it stays away";
}

// The emulator's log names each report by what the model made of it.
TEST(ServedDevice, TheBootloaderNumbersEveryReportItReceives) {
  sim::ServedDevice device(kLengths, Rules(DeviceMode::Bootloader));
  const std::vector<Send> sends = {Send::BadRecord, Send::Record, Send::Entry, Send::Record};
  // The entry report fails here because it has 65 bytes and the wrong first byte for a bootloader.
  // Rules() names no reports to reject, so well-formed and accepted agree for each report.
  const std::vector<bool> wellFormed = {false, true, false, true};
  for (std::size_t i = 0; i < sends.size(); ++i) {
    const sim::ReportAnswer answer = device.Receive(0, ReportFor(sends[i]));
    // Numbers start at 1 and malformed reports use them up too, which is what the numbers in
    // rejectDataReports refer to.
    EXPECT_EQ(answer.number, i + 1);
    EXPECT_EQ(answer.wellFormed, wellFormed[i]) << "report " << i + 1;
    EXPECT_EQ(answer.accepted, wellFormed[i]) << "report " << i + 1;
  }
  EXPECT_EQ(device.BootloaderReports(), sends.size());

  sim::ServedDevice application(kLengths, Rules(DeviceMode::Application));
  const sim::ReportAnswer entry = application.Receive(0, EntryReport());
  EXPECT_EQ(entry.number, 0u) << "the application numbers nothing";
  EXPECT_TRUE(entry.wellFormed);
  EXPECT_EQ(application.EntryReportsAccepted(), 1u);
}

}  // namespace
