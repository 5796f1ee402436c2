// The simulator itself: its accounting must catch the faults the other suites rely on it for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_link/device_link.h"
#include "device_settings.h"
#include "simulator/simulated_platform.h"
#include "simulator/virtual_hid.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_fixtures.h"
#include "tests/support/sim_guard.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::Served;
using testing_support::SimulatorGuard;
namespace ds = device_settings;

// Drives the simulator directly and checks its handle accounting, device model, contract checks,
// injected faults and run bounds. A `Timeline` supplies virtual time, a `VirtualHid` answers the
// platform calls against it, and tests that need a whole search go through `DeviceLink`, pairing a
// successful `FindTheHid` with `ClosePair`. Where a `SimulatorGuard` is used it is declared after
// the timeline and the hid, so its destructor reads `Errors()` while the hid still exists. A
// contract error a guarded test provokes must be announced with `ExpectError`, or the guard fails
// the test at its end. Device model tests use `UpdatableDevice` alone and pass the time as an
// argument.
TEST(HandleAccounting, FlagsDoubleReleaseUseAfterReleaseInvalidCloseAndLeaks) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  guard.ExpectError("released twice");
  guard.ExpectError("used after release");
  guard.ExpectError("INVALID_HANDLE_VALUE");
  hid.AddInterface(Served("device", ds::kPidA1));
  hid::SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, 1};
  const auto open = [&](hid::DWORD flags) {
    return hid.CreateFileA("device", hid::kGenericRead | hid::kGenericWrite,
                           hid::kFileShareRead | hid::kFileShareWrite, &sa, hid::kOpenExisting,
                           flags, nullptr);
  };
  hid::HANDLE a = open(0);
  // The second open gets handle number 2, which the leak check below relies on, so the order of
  // these two opens matters.
  hid::HANDLE b = open(hid::kFileFlagOverlapped);
  EXPECT_EQ(hid.CloseHandle(a), 1);
  EXPECT_EQ(hid.CloseHandle(a), 0);
  std::uint8_t report[65] = {8};
  // The report has the full 65 bytes and ID 8, so what the simulator objects to is the handle,
  // which was released above.
  EXPECT_EQ(hid.HidD_SetFeature(a, report, sizeof(report)), 0);
  EXPECT_EQ(hid.CloseHandle(hid::InvalidHandle()), 0);

  // An assertion rather than an expectation, because the indexing below would run past the end if
  // fewer errors were recorded. The three stand in the order of the calls that caused them.
  ASSERT_EQ(hid.Errors().size(), 3u);
  EXPECT_THAT(hid.Errors()[0], HasSubstr("released twice"));
  EXPECT_THAT(hid.Errors()[1], HasSubstr("used after release"));
  EXPECT_THAT(hid.Errors()[2], HasSubstr("INVALID_HANDLE_VALUE"));
  ASSERT_EQ(hid.OpenHandles().size(), 1u);
  EXPECT_EQ(hid.OpenHandles()[0].number, 2) << "b is leaked";
  // Released only after the leak has been observed. The guard looks at recorded errors alone, so
  // it would not report an open handle itself.
  hid.CloseHandle(b);
}

TEST(HandleAccounting, AHandleOnADeviceThatRestartedNoLongerWorks) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  auto config = sim::ServedDeviceConfig(sim::Program::Zuzev);
  // The device stays away for 1000 virtual ms after it accepts the entry report; the sleeps of 999
  // and 1 below probe both sides of that moment.
  config.restartToBootloaderMs = 1000;
  auto& device = hid.Add(std::make_shared<sim::UpdatableDevice>(config));
  device_link::DeviceLink link(hid);
  ASSERT_TRUE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule).IsTrue());

  // The entry report is ID 8 in byte 0, the guard from byte 1, and zeros up to 65 bytes.
  std::vector<std::uint8_t> entry(65, 0);
  entry[0] = 8;
  std::copy(ds::kZuzevEntryGuard.begin(), ds::kZuzevEntryGuard.end(), entry.begin() + 1);
  EXPECT_EQ(hid.HidD_SetFeature(link.FeatureHandle.Get(), entry.data(), 65), 1);
  EXPECT_EQ(device.ModeAt(timeline.Now()), sim::DeviceMode::Away);
  std::uint8_t buffer[100];
  // This handle was opened before the restart. The query fails, yet it counts as an ordinary
  // device failure and not as a contract error, since the error list is still empty at the end.
  EXPECT_EQ(hid.HidD_GetManufacturerString(link.QueryHandle.Get(), buffer, 100), 0);
  // Both handles must be closed even though their device is gone; the final check finds none open.
  link.ClosePair();

  hid.Sleep(999);
  // At 999 ms the device is still away and the search finds nothing. One more millisecond
  // completes the restart, so the end of the wait is inclusive.
  EXPECT_FALSE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule).IsTrue());
  hid.Sleep(1);
  ASSERT_TRUE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule).IsTrue());
  EXPECT_EQ(link.Attributes.ProductID, ds::kPidB1) << "back in its bootloader";
  link.ClosePair();
  EXPECT_THAT(hid.Errors(), IsEmpty());
  EXPECT_THAT(hid.OpenHandles(), IsEmpty());
}

// What GetLastError gives after a call fails, as Windows gives it: a device that went away
// is told from one that answered and refused, and both from a name that was never there.
TEST(LastError, AVanishedDeviceIsToldFromARefusedReportAndAMissingName) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  const hid::USHORT length = 65;
  hid.Add(std::make_shared<sim::FixedInterface>(Served("device", ds::kPidA1, length), 0, 10));
  hid.AddInterface(testing_support::Refusing("keyboard"));
  hid::SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, 1};
  const auto open = [&](const char* path) {
    return hid.CreateFileA(path, hid::kGenericRead | hid::kGenericWrite,
                           hid::kFileShareRead | hid::kFileShareWrite, &sa, hid::kOpenExisting, 0,
                           nullptr);
  };
  EXPECT_EQ(open("nothing"), hid::InvalidHandle());
  EXPECT_EQ(hid.GetLastError(), hid::kErrorFileNotFound);
  EXPECT_EQ(open("keyboard"), hid::InvalidHandle());
  EXPECT_EQ(hid.GetLastError(), hid::kErrorAccessDenied);

  hid::HANDLE device = open("device");
  ASSERT_NE(device, hid::InvalidHandle());
  std::vector<std::uint8_t> report(length, 0);
  EXPECT_EQ(hid.HidD_SetFeature(device, report.data(), length), 1);
  EXPECT_EQ(hid.HidD_SetFeature(device, report.data(), length - 1), 0);
  EXPECT_EQ(hid.GetLastError(), hid::kErrorGenFailure) << "the device refused the report";
  hid.FailOnce(sim::Call::SetFeature);
  EXPECT_EQ(hid.HidD_SetFeature(device, report.data(), length), 0);
  EXPECT_EQ(hid.GetLastError(), hid::kErrorGenFailure);

  hid.Sleep(10);
  EXPECT_EQ(hid.HidD_SetFeature(device, report.data(), length), 0);
  EXPECT_EQ(hid.GetLastError(), hid::kErrorDeviceNotConnected) << "the device went away";
  hid::HIDD_ATTRIBUTES attributes{sizeof(attributes), 0, 0, 0};
  EXPECT_EQ(hid.HidD_GetAttributes(device, &attributes), 0);
  EXPECT_EQ(hid.GetLastError(), hid::kErrorDeviceNotConnected);
  EXPECT_EQ(open("device"), hid::InvalidHandle());
  EXPECT_EQ(hid.GetLastError(), hid::kErrorFileNotFound) << "its name is gone with it";
  EXPECT_EQ(hid.CloseHandle(device), 1);
  EXPECT_THAT(hid.Errors(), IsEmpty());
}

TEST(LastError, AnEnumerationEndsWithNoMoreItems) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  hid.AddInterface(Served("device", ds::kPidA1));
  hid::GUID guid{};
  hid.HidD_GetHidGuid(&guid);
  hid::HDEVINFO set = hid.SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                               hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  hid::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  EXPECT_EQ(hid.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data), 1);
  hid::DWORD needed = 0;
  EXPECT_EQ(hid.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr), 0);
  EXPECT_EQ(hid.GetLastError(), hid::kErrorInsufficientBuffer);
  EXPECT_EQ(hid.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data), 0);
  EXPECT_EQ(hid.GetLastError(), hid::kErrorNoMoreItems);
  hid.SetupDiDestroyDeviceInfoList(set);
}

struct EntryCase {
  const char* what;
  std::vector<std::uint8_t> report;
  bool restarts;
};

TEST(DeviceModel, RestartsOnlyOnTheEntryReportWithItsGuard) {
  const auto guard = ds::kZuzevEntryGuard;
  std::vector<std::uint8_t> good(65, 0);
  good[0] = 8;
  std::copy(guard.begin(), guard.end(), good.begin() + 1);
  std::vector<std::uint8_t> wrongGuard = good;
  // The guard fills bytes 1 to 3, so this alters its last byte. Flipping all the bits ensures that
  // the value differs whatever the guard is.
  wrongGuard[3] ^= 0xFF;
  std::vector<std::uint8_t> wrongId = good;
  wrongId[0] = 9;
  // ID and guard are intact here; only the last zero is dropped, giving 64 bytes, so the length
  // alone must cause the refusal.
  std::vector<std::uint8_t> shorter(good.begin(), good.begin() + 64);
  const std::vector<EntryCase> cases = {{"the entry report", good, true},
                                        {"another guard", wrongGuard, false},
                                        {"another report ID", wrongId, false},
                                        {"a shorter length", shorter, false}};
  for (const auto& c : cases) {
    // A fresh device for each case, since one that has restarted would affect the cases after it.
    sim::UpdatableDevice device(sim::ServedDeviceConfig(sim::Program::Zuzev));
    device.SetFeature(0, c.report);
    EXPECT_EQ(device.ModeAt(0) == sim::DeviceMode::Away, c.restarts) << c.what;
  }
}

TEST(DeviceModel, BootloaderRejectsChosenReportsAndRestartsAfterAWholeImage) {
  auto config = sim::ServedDeviceConfig(sim::Program::OrvexUpdate);
  config.startMode = sim::DeviceMode::Bootloader;
  config.recordsPerImage = 2;
  // Data reports are numbered from 1 and counted across attempts: the second one sent is refused,
  // whichever record it carries.
  config.rejectDataReports = {2};
  config.restartToApplicationMs = 50;
  sim::UpdatableDevice device(config);
  std::vector<std::uint8_t> record(101, 0);
  record[0] = 0x40;
  EXPECT_TRUE(device.SetFeature(0, record));
  EXPECT_FALSE(device.SetFeature(0, record)) << "the second report is rejected";
  // The refusal discards the progress made. Reports 1 and 2 give one accepted and one refused;
  // reports 3 and 4 are then records one and two of a new attempt and complete the image of two.
  // Had report 1 still counted, report 3 would have completed it.
  EXPECT_TRUE(device.SetFeature(0, record)) << "a new attempt starts at the first record";
  EXPECT_TRUE(device.SetFeature(0, record));
  // The last record arrived at time 0, so with a restart of 50 ms the device is away at 49 and
  // runs its application at 50.
  EXPECT_EQ(device.ModeAt(49), sim::DeviceMode::Away);
  EXPECT_EQ(device.ModeAt(50), sim::DeviceMode::Application);
  EXPECT_EQ(device.RestartsIntoApplication(), 1u);
  record[0] = 0x00;
  config.startMode = sim::DeviceMode::Bootloader;
  sim::UpdatableDevice other(config);
  // This is the first report the new device sees, and only the second is set to be rejected, so
  // the refusal comes from the lead byte.
  EXPECT_FALSE(other.SetFeature(0, record)) << "the wrong lead byte is refused";
}

hid::HANDLE OpenDevice(sim::VirtualHid& hid, hid::SECURITY_ATTRIBUTES& sa, hid::DWORD access,
                       hid::DWORD sharing, hid::DWORD flags) {
  return hid.CreateFileA("device", access, sharing, &sa, hid::kOpenExisting, flags, nullptr);
}

// A handle opened against the callers' contract exists (it must still be closed) but works
// no more than an access-denied handle would, so a test that overlooks the error list still
// fails on what the program then cannot do.
TEST(ContractChecks, AHandleOpenedInAWrongModeDoesNotWork) {
  struct Mode {
    const char* what;
    hid::DWORD access, sharing, flags;
  };
  constexpr hid::DWORD rw = hid::kGenericRead | hid::kGenericWrite;
  constexpr hid::DWORD shared = hid::kFileShareRead | hid::kFileShareWrite;
  // Each row departs from an accepted open in one argument only. Its `what` is also the word the
  // recorded error must carry after "CreateFileA: ".
  const Mode modes[] = {{"access", hid::kGenericRead, shared, 0},
                        {"sharing", rw, hid::kFileShareRead, 0},
                        {"flags", rw, shared, 0x80}};
  for (const Mode& mode : modes) {
    // Everything is rebuilt for each mode, so the count of one error below belongs to that mode
    // alone.
    sim::Timeline timeline;
    sim::VirtualHid hid(timeline);
    SimulatorGuard guard(timeline, hid);
    guard.ExpectError(std::string("CreateFileA: ") + mode.what);
    hid.AddInterface(Served("device", ds::kPidA1));
    hid::SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, 1};
    const hid::HANDLE h = OpenDevice(hid, sa, mode.access, mode.sharing, mode.flags);
    ASSERT_NE(h, hid::InvalidHandle()) << mode.what;
    hid::HIDD_ATTRIBUTES attributes{sizeof(attributes), 0, 0, 0};
    EXPECT_EQ(hid.HidD_GetAttributes(h, &attributes), 0) << mode.what;
    std::uint8_t report[65] = {8};
    EXPECT_EQ(hid.HidD_SetFeature(h, report, sizeof(report)), 0) << mode.what;
    EXPECT_EQ(hid.CloseHandle(h), 1) << mode.what;
    // Still one error after the two failed calls and the close: the bad open is reported once, and
    // using its handle adds nothing.
    ASSERT_EQ(hid.Errors().size(), 1u) << mode.what;
    EXPECT_THAT(hid.Errors()[0], HasSubstr(std::string("CreateFileA: ") + mode.what));
  }
}

TEST(ContractChecks, AStringQueryOfferedMoreOrLessThanOneHundredBytesIsAnError) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  guard.ExpectError("buffer length 200, not 100");
  guard.ExpectError("buffer length 98, not 100");
  hid.AddInterface(Served("device", ds::kPidA1));
  hid::SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, 1};
  const hid::HANDLE h =
      OpenDevice(hid, sa, hid::kGenericRead | hid::kGenericWrite,
                 hid::kFileShareRead | hid::kFileShareWrite, hid::kFileFlagOverlapped);
  // Large enough for the longest length offered below, so a simulator that did write 200 bytes
  // would stay inside the buffer.
  std::uint8_t buffer[201] = {};
  EXPECT_EQ(hid.HidD_GetProductString(h, buffer, 100), 1);
  EXPECT_THAT(hid.Errors(), IsEmpty());
  hid.HidD_GetProductString(h, buffer, 200);
  hid.HidD_GetSerialNumberString(h, buffer, 98);
  EXPECT_THAT(hid.Errors(), testing::ElementsAre(HasSubstr("buffer length 200, not 100"),
                                                 HasSubstr("buffer length 98, not 100")));
  hid.CloseHandle(h);
}

// Handle and set numbers live apart however many are made: a long retry run opens hundreds
// of thousands of handles.
TEST(HandleAccounting, HandlesNeverCollideWithSetsOrEachOtherAfterManyOpens) {
  sim::Timeline timeline;
  // Set before the loop: with some 600,000 opens and closes, entries recorded for each call would
  // pile up against the guard's bound of 2,000,000.
  timeline.SetRecording(false);
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  hid.AddInterface(Served("device", ds::kPidA1));
  hid::SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, 1};
  constexpr int kOpens = 300'001;
  for (int i = 0; i < kOpens; ++i) {
    const hid::HANDLE h = OpenDevice(hid, sa, hid::kGenericRead | hid::kGenericWrite,
                                     hid::kFileShareRead | hid::kFileShareWrite, 0);
    ASSERT_NE(h, hid::InvalidHandle());
    // True for 0, 1000 and so on up to 300,000, the last pass, which makes 301 sets. Each is made
    // while `h` is still open, so both numbers are in use when they are compared.
    if (i % 1000 == 0) {
      // Now and then a set is made and destroyed between the opens, as a search does.
      hid::GUID guid{};
      hid.HidD_GetHidGuid(&guid);
      hid::HDEVINFO set = hid.SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                   hid::kDigcfPresent | hid::kDigcfDeviceInterface);
      ASSERT_NE(reinterpret_cast<std::uintptr_t>(set), reinterpret_cast<std::uintptr_t>(h));
      ASSERT_EQ(hid.SetupDiDestroyDeviceInfoList(set), 1);
    }
    ASSERT_EQ(hid.CloseHandle(h), 1) << "open " << i;
  }
  // The last handle still names the last record, and every one was released once.
  EXPECT_EQ(hid.Handles().size(), static_cast<std::size_t>(kOpens));
  EXPECT_THAT(hid.OpenHandles(), IsEmpty());
  EXPECT_THAT(hid.Errors(), IsEmpty());
}

TEST(FaultInjection, ACallFailsOnceWhenItsMomentComesAndThenWorksAgain) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  hid.AddInterface(Served("device", ds::kPidA1, 65));
  // The condition is tested against the virtual clock, so the fault waits for the first GetCaps
  // call at 100 ms or later instead of hitting the first search.
  hid.FailOnce(sim::Call::GetCaps, [&] { return timeline.Now() >= 100; });
  device_link::DeviceLink link(hid);
  const auto& rule = zuzev::Settings().matchRule;
  ASSERT_TRUE(device_link::FindTheHid(hid, link, rule).IsTrue());
  EXPECT_TRUE(link.CapsRead) << "not yet its moment";
  link.ClosePair();
  hid.Sleep(100);
  // A failed GetCaps does not make the search fail: the device is found, and only `CapsRead` shows
  // that its report length is unknown.
  ASSERT_TRUE(device_link::FindTheHid(hid, link, rule).IsTrue());
  EXPECT_FALSE(link.CapsRead);
  link.ClosePair();
  ASSERT_TRUE(device_link::FindTheHid(hid, link, rule).IsTrue());
  EXPECT_TRUE(link.CapsRead) << "once only";
  EXPECT_EQ(link.FeatureReportLength(), 65);
  link.ClosePair();
  EXPECT_THAT(hid.Errors(), IsEmpty());
  // Zero also covers the search whose GetCaps failed, so the preparsed data must be released on
  // that path as well.
  EXPECT_EQ(hid.LivePreparsedData(), 0u);
}

// The chooser is asked at each call a FailOnce did not already make fail, with the call's kind,
// and its answer holds for that call alone.
TEST(FaultInjection, AChooserDecidesEachCallThatNoFailOnceTook) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  SimulatorGuard guard(timeline, hid);
  hid.AddInterface(Served("device", ds::kPidA1, 65));
  std::vector<sim::Call> asked;
  bool failNext = false;
  hid.SetFailureChooser([&](sim::Call call) {
    asked.push_back(call);
    // Returns the flag and clears it in one step, so setting `failNext` fails exactly one call.
    return std::exchange(failNext, false);
  });
  hid.FailOnce(sim::Call::GetClassDevs);
  device_link::DeviceLink link(hid);
  const auto& rule = zuzev::Settings().matchRule;
  EXPECT_FALSE(device_link::FindTheHid(hid, link, rule).IsTrue()) << "no list: nothing found";
  EXPECT_THAT(asked, IsEmpty()) << "the FailOnce took that call";
  failNext = true;
  EXPECT_FALSE(device_link::FindTheHid(hid, link, rule).IsTrue()) << "the chooser failed the list";
  // One question only: without a device list the search makes no further call that could be
  // failed.
  EXPECT_THAT(asked, testing::ElementsAre(sim::Call::GetClassDevs));
  asked.clear();
  ASSERT_TRUE(device_link::FindTheHid(hid, link, rule).IsTrue());
  // The sequence of one successful search: the list, a plain open to read attributes and
  // capabilities, then the overlapped open. A change in the order of calls in the search shows up
  // here.
  EXPECT_THAT(asked, testing::ElementsAre(sim::Call::GetClassDevs, sim::Call::CreateFilePlain,
                                          sim::Call::GetAttributes, sim::Call::GetPreparsedData,
                                          sim::Call::GetCaps, sim::Call::CreateFileOverlapped));
  link.ClosePair();
}

TEST(Watchdog, StopsARunPastItsBoundsOnceAndSaysWhereItWas) {
  sim::Timeline timeline;
  // The first limit is virtual milliseconds, the second the number of recorded events. A zero sets
  // no bound, as the two records below pass without a stop.
  timeline.SetLimits({1000, 0});
  timeline.Record("ui btnUpgradeFW.caption=\"Updating firmware...\"");
  timeline.Record("Sleep(100)");
  // Reaching the bound exactly is allowed; the next millisecond, 1001, is what stops the run.
  timeline.Advance(1000);
  try {
    timeline.Advance(1);
    ADD_FAILURE() << "the bound was passed without a stop";
  } catch (const sim::RunawayRun& stop) {
    EXPECT_THAT(stop.what(), HasSubstr("past 1000 virtual ms at 1001 ms"));
    EXPECT_THAT(stop.what(), HasSubstr("last caption: ui btnUpgradeFW.caption=\"Updating"));
    EXPECT_THAT(stop.what(), HasSubstr("0ms Sleep(100)"));
  }
  // The stop is raised once, so cleanup that still sleeps while the exception unwinds does not
  // throw again.
  EXPECT_NO_THROW(timeline.Advance(5000)) << "once stopped, the way out is not stopped again";

  sim::Timeline events;
  events.SetLimits({0, 3});
  // Three events fill the bound and the fourth exceeds it, just as with time.
  for (int i = 0; i < 3; ++i) events.Record("ui events");
  EXPECT_THROW(events.Record("ui events"), sim::RunawayRun);
}

}  // namespace
