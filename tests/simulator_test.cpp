// The simulator itself: its accounting must catch the faults the other suites rely on it for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_link/device_link.h"
#include "device_settings.h"
#include "simulator/virtual_hid.h"
#include "single_pass_updater/frm_main.h"
#include "support/sim_fixtures.h"
#include "updater_common/simulated_platform.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::Served;
namespace ds = device_settings;

TEST(HandleAccounting, FlagsDoubleReleaseUseAfterReleaseInvalidCloseAndLeaks) {
  base::Timeline timeline;
  sim::VirtualHid hid(timeline);
  hid.AddInterface(Served("device", ds::kPidA1));
  hid::SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, 1};
  const auto open = [&](hid::DWORD flags) {
    return hid.CreateFileA("device", hid::GENERIC_READ | hid::GENERIC_WRITE,
                           hid::FILE_SHARE_READ | hid::FILE_SHARE_WRITE, &sa, hid::OPEN_EXISTING,
                           flags, nullptr);
  };
  hid::HANDLE a = open(0);
  hid::HANDLE b = open(hid::FILE_FLAG_OVERLAPPED);
  EXPECT_EQ(hid.CloseHandle(a), 1);
  EXPECT_EQ(hid.CloseHandle(a), 0);
  std::uint8_t report[65] = {8};
  EXPECT_EQ(hid.HidD_SetFeature(a, report, sizeof(report)), 0);
  EXPECT_EQ(hid.CloseHandle(hid::InvalidHandle()), 0);

  ASSERT_EQ(hid.Errors().size(), 3u);
  EXPECT_THAT(hid.Errors()[0], HasSubstr("released twice"));
  EXPECT_THAT(hid.Errors()[1], HasSubstr("used after release"));
  EXPECT_THAT(hid.Errors()[2], HasSubstr("INVALID_HANDLE_VALUE"));
  ASSERT_EQ(hid.OpenHandles().size(), 1u);
  EXPECT_EQ(hid.OpenHandles()[0].number, 2) << "b is leaked";
  hid.CloseHandle(b);
}

TEST(HandleAccounting, AHandleOnADeviceThatRestartedNoLongerWorks) {
  base::Timeline timeline;
  sim::VirtualHid hid(timeline);
  auto config = updater::ServedDeviceConfig(updater::Program::Zuzev);
  config.restartToBootloaderMs = 1000;
  auto& device = hid.Add(std::make_shared<sim::UpdatableDevice>(config));
  device_link::DeviceLink link(hid);
  ASSERT_TRUE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule).IsTrue());

  std::vector<std::uint8_t> entry(65, 0);
  entry[0] = 8;
  std::copy(ds::kZuzevEntryGuard.begin(), ds::kZuzevEntryGuard.end(), entry.begin() + 1);
  EXPECT_EQ(hid.HidD_SetFeature(link.FeatureHandle.Get(), entry.data(), 65), 1);
  EXPECT_EQ(device.ModeAt(timeline.Now()), sim::DeviceMode::Away);
  std::uint8_t buffer[100];
  EXPECT_EQ(hid.HidD_GetManufacturerString(link.QueryHandle.Get(), buffer, 100), 0);
  link.ClosePair();

  hid.Sleep(999);
  EXPECT_FALSE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule).IsTrue());
  hid.Sleep(1);
  ASSERT_TRUE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule).IsTrue());
  EXPECT_EQ(link.Attributes.ProductID, ds::kPidB1) << "back in its bootloader";
  link.ClosePair();
  EXPECT_THAT(hid.Errors(), IsEmpty());
  EXPECT_THAT(hid.OpenHandles(), IsEmpty());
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
  wrongGuard[3] ^= 0xFF;
  std::vector<std::uint8_t> wrongId = good;
  wrongId[0] = 9;
  std::vector<std::uint8_t> shorter(good.begin(), good.begin() + 64);
  const std::vector<EntryCase> cases = {{"the entry report", good, true},
                                        {"another guard", wrongGuard, false},
                                        {"another report ID", wrongId, false},
                                        {"a shorter length", shorter, false}};
  for (const auto& c : cases) {
    sim::UpdatableDevice device(updater::ServedDeviceConfig(updater::Program::Zuzev));
    device.SetFeature(0, c.report);
    EXPECT_EQ(device.ModeAt(0) == sim::DeviceMode::Away, c.restarts) << c.what;
  }
}

TEST(DeviceModel, BootloaderRejectsChosenReportsAndRestartsAfterAWholeImage) {
  auto config = updater::ServedDeviceConfig(updater::Program::OrvexUpdate);
  config.startMode = sim::DeviceMode::Bootloader;
  config.recordsPerImage = 2;
  config.rejectDataReports = {2};
  config.restartToApplicationMs = 50;
  sim::UpdatableDevice device(config);
  std::vector<std::uint8_t> record(101, 0);
  record[0] = 0x40;
  EXPECT_TRUE(device.SetFeature(0, record));
  EXPECT_FALSE(device.SetFeature(0, record)) << "the second report is rejected";
  EXPECT_TRUE(device.SetFeature(0, record)) << "a new attempt starts at the first record";
  EXPECT_TRUE(device.SetFeature(0, record));
  EXPECT_EQ(device.ModeAt(49), sim::DeviceMode::Away);
  EXPECT_EQ(device.ModeAt(50), sim::DeviceMode::Application);
  EXPECT_EQ(device.RestartsIntoApplication(), 1u);
  record[0] = 0x00;
  config.startMode = sim::DeviceMode::Bootloader;
  sim::UpdatableDevice other(config);
  EXPECT_FALSE(other.SetFeature(0, record)) << "the wrong lead byte is refused";
}

}  // namespace
