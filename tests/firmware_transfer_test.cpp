// The transfer in both variants, asserted on the virtual clock and the one timeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_guard.h"
#include "tests/support/temp_folder.h"
#include "update_protocol/firmware_transfer.h"

namespace {

using device_link::Flag16;
using sim::Program;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing_support::ImageByte;
using testing_support::TempFolder;
using update_protocol::TransferOutcome;

// A device already in its bootloader, found and opened, with the window loaded.
class Bench {
 public:
  // Builds the whole scene in an order that matters: the configuration is tuned before the device
  // is made from it, the device is added before the search that has to find it, and the mark is
  // set last so that Since() leaves the set-up out. A tune function runs after the defaults and
  // can override each of them.
  explicit Bench(Program program, std::size_t imageBytes = 120,
                 std::function<void(sim::UpdatableDeviceConfig&)> tune = {})
      : program_(program),
        settings_(program == Program::Zuzev ? zuzev::Settings() : orvex::Settings()),
        window(program == Program::Zuzev ? zuzev::Layout() : orvex::Layout(), &timeline) {
    auto config = sim::ServedDeviceConfig(program);
    config.startMode = sim::DeviceMode::Bootloader;
    // Whole records only: 120 bytes give 3. Once that many have arrived the simulated device
    // restarts into its application; a test that sets 0 keeps it in the bootloader.
    config.recordsPerImage = imageBytes / 40;
    config.restartToApplicationMs = 1000;
    if (tune) tune(config);
    device = &hid.Add(std::make_shared<sim::UpdatableDevice>(config));
    image = folder.WriteImage(program == Program::Zuzev ? "Zuzev.bin" : "orvex.bin", imageBytes);
    std::vector<std::uint8_t> bytes(imageBytes);
    for (std::size_t i = 0; i < imageBytes; ++i) bytes[i] = ImageByte(i);
    // Built from bytes in memory, not through TakeImageSnapshot, so images of 0 or 39 bytes can be
    // handed to the transfer as well.
    snapshot.emplace(std::move(bytes));
    link.ProgressFullWidth = 5055;
    // Hidden to begin with, so that a test can tell whether the transfer got as far as showing it.
    window.SetVisible(window.Layout().Id("Pic"), false);
    session.Search();
    mark = timeline.Events().size();
  }

  // What happened since the bench was set up.
  std::vector<std::string> Since() const {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < timeline.Events().size(); ++i)
      out.push_back(timeline.Events()[i].what);
    return out;
  }
  std::vector<std::string> Widths() const { return timeline.Matching("ui Pic.width="); }
  // Counts over the whole timeline, not from the mark; the set-up sends no reports, so the number
  // is that of the transfers.
  std::size_t Reports() const { return timeline.Count("HidD_SetFeature"); }
  // Checks for calls the simulated HID layer objects to and for preparsed data not given back.
  // Handles still open are not looked at here, since some tests expect a pair to stay open.
  void ExpectNoPlatformFaults() const {
    EXPECT_THAT(hid.Errors(), IsEmpty());
    EXPECT_EQ(hid.LivePreparsedData(), 0u);
  }

  Program program_;
  const update_protocol::ProgramSettings& settings_;
  TempFolder folder;
  std::filesystem::path image;
  sim::Timeline timeline;
  sim::VirtualHid hid{timeline};
  testing_support::SimulatorGuard guard{timeline, hid};
  sim::HeadlessWindow window;
  device_link::Windows1252CodePage codePage;
  update_protocol::TimerPrecision timer;
  updater::ProgramWindow form{
      {hid, window, codePage, timer, folder.Path(), {}},
      settings_,
      {.upgrade = program_ == Program::Zuzev ? zuzev::kUpgradeButton : orvex::kUpgradeButton,
       .loadFirmware = {}}};
  update_protocol::UpdateSession& session = form.Session();
  device_link::DeviceLink& link = session.Link();
  sim::UpdatableDevice* device = nullptr;
  std::optional<update_protocol::FirmwareImage> snapshot;  // the image as the click took it
  std::size_t mark = 0;

  TransferOutcome Transfer() { return update_protocol::FirmwareTransfer(session, *snapshot); }
  update_protocol::SendFlashResult SendFlash() {
    return update_protocol::SendFlashData(session, *snapshot);
  }
};

TEST(ProgressWidth, IntegerProductDoublePrecisionDivisionSinglePrecisionResult) {
  // One of four parts of 5055 is 1263.75, so the fraction must survive the division. In the next
  // case 32766 * 32767 is 1073643522, which needs a 32-bit product.
  EXPECT_EQ(update_protocol::ProgressWidth(1, 5055, 4), 1263.75f);
  EXPECT_EQ(update_protocol::ProgressWidth(32766, 32767, 32767), 32766.0f)
      << "the product exceeds 16 bits";
  EXPECT_EQ(update_protocol::ProgressWidth(1, 5055, 3), static_cast<float>(5055.0 / 3.0));
}

TEST(ZuzevTransfer, StreamsEveryRecordBackToBackThenLetsGoAndClosesTheWindow) {
  Bench b(Program::Zuzev, 120);
  EXPECT_EQ(b.Transfer(), TransferOutcome::Done);
  // The divisor is the record count of 4, one more than the 3 records sent, so the bar stops at
  // three quarters: 3 * 5055 / 4 = 3791.25. Each report is followed by one event pass, and the
  // handles are closed before the window.
  EXPECT_THAT(
      b.Since(),
      ElementsAre("ui Pic.visible=1", "ui Pic.width=0", "HidD_SetFeature(h1, len=65, id=0x00) -> 1",
                  "ui Pic.width=1263.75", "ui Pic.repaint", "ui events",
                  "HidD_SetFeature(h1, len=65, id=0x00) -> 1", "ui Pic.width=2527.5",
                  "ui Pic.repaint", "ui events", "HidD_SetFeature(h1, len=65, id=0x00) -> 1",
                  "ui Pic.width=3791.25", "ui Pic.repaint", "ui events", "CloseHandle(h1) -> 1",
                  "CloseHandle(h2) -> 1", "ui close"));
  EXPECT_EQ(b.timeline.Now(), 0u) << "no pause anywhere";
  // An ASSERT, because the loops below index three records.
  ASSERT_EQ(b.device->AcceptedRecords().size(), 3u);
  for (std::size_t n = 0; n < 3; ++n)
    for (std::size_t k = 0; k < 40; ++k)
      ASSERT_EQ(b.device->AcceptedRecords()[n][k], ImageByte(40 * n + k));
  EXPECT_FALSE(b.window.IsOpen());
  b.ExpectNoPlatformFaults();
}

TEST(ZuzevTransfer, DoesNotLookAtRejectedReports) {
  // The second report is refused, yet the third is still sent and the outcome is Done; the other
  // program ends its attempt in the same situation.
  Bench b(Program::Zuzev, 120, [](auto& c) { c.rejectDataReports = {2}; });
  EXPECT_EQ(b.Transfer(), TransferOutcome::Done);
  EXPECT_EQ(b.Reports(), 3u);
  EXPECT_EQ(b.timeline.Count("HidD_SetFeature(h1, len=65, id=0x00) -> 0"), 1u);
}

TEST(OrvexTransfer, ProbesPacesChecksSettlesAndWaitsForTheDevice) {
  // 650 ms is chosen to end between two searches. The pauses end at 622 ms for the sixth and 722
  // ms for the seventh, so the first wait pass finds nothing and the second finds the device.
  Bench b(Program::OrvexUpdate, 120, [](auto& c) { c.restartToApplicationMs = 650; });
  const auto result = b.SendFlash();
  EXPECT_EQ(result.Flag(), Flag16::True());
  EXPECT_EQ(result.outcome, TransferOutcome::Done);

  const std::string report = "HidD_SetFeature(h1, len=101, id=0x40) -> 1";
  // The panel is shown before the probe and the caption changes after it, so a failed probe leaves
  // the panel visible and the button with its old caption.
  std::vector<std::string> expected = {"Sleep(10)", "ui Pic.visible=1", "ui Pic.width=0",
                                       "HidD_GetManufacturerString(h2, 100) -> 1",
                                       "ui btnUpgradeFW.caption=\"Updating firmware...\""};
  for (const char* width : {"1263.75", "2527.5", "3791.25"}) {
    expected.insert(expected.end(), {report, "Sleep(4)", std::string("ui Pic.width=") + width,
                                     "ui Pic.repaint", "ui events"});
  }
  expected.insert(expected.end(), {"ui btnUpgradeFW.caption=\"Finishing...\"", "ui Pic.width=0",
                                   "CloseHandle(h1) -> 1", "CloseHandle(h2) -> 1"});
  const auto since = b.Since();
  // Must hold before the range below is formed, or its end would lie past the last event.
  ASSERT_GE(since.size(), expected.size());
  EXPECT_THAT(
      std::vector<std::string>(since.begin(), since.begin() + std::ptrdiff_t(expected.size())),
      ElementsAreArray(expected));

  // Settle: five searches 100 ms apart while the device is away, each followed by the panel,
  // then passes of the wait until it is back in its application.
  EXPECT_EQ(b.timeline.Count("Sleep(100)"), 7u);
  EXPECT_EQ(b.timeline.Count("ui events"), 3u + 2u) << "three reports and two wait passes";
  EXPECT_EQ(b.timeline.Count("ui lblManuf.caption=\"\""), 6u) << "panel empty while away";
  EXPECT_EQ(b.device->RestartsIntoApplication(), 1u);
  EXPECT_TRUE(b.link.DeviceFound.IsTrue());
  EXPECT_TRUE(b.link.FeatureHandle.IsOpen()) << "left open on the device found again";
  // 10 ms before the start, 4 ms after each of three reports and seven pauses of 100 ms: 722 ms.
  EXPECT_EQ(b.timeline.Now(), 10u + 3 * 4u + 7 * 100u);
  b.ExpectNoPlatformFaults();
}

TEST(OrvexTransfer, SettleClosesThePairBeforeEachSearchWhenTheDeviceStaysPresent) {
  // The bootloader never restarts, so every settle search finds and opens it.
  Bench b(Program::OrvexUpdate, 80, [](auto& c) { c.recordsPerImage = 0; });
  EXPECT_EQ(b.SendFlash().Flag(), Flag16::True());
  // Handles are numbered from 1 in the order they were opened. With 14 of them the test holds for
  // 13 and 14 alone: the last pair is open and each earlier one closed.
  for (const auto& h : b.hid.Handles())
    EXPECT_EQ(h.open, h.number >= static_cast<int>(b.hid.Handles().size()) - 1) << h.number;
  EXPECT_EQ(b.hid.OpenHandles().size(), 2u) << "only the pair of the last search";
  // Two opens by the bench's search, two by each of the five settle searches and two by the wait:
  // 14.
  EXPECT_EQ(b.timeline.Count("CreateFileA"), 2u + 5 * 2u + 2u);
  EXPECT_EQ(b.timeline.Count("ui events"), 2u + 1u)
      << "the pair is closed after the settle, so the wait always makes one pass";
  b.ExpectNoPlatformFaults();
}

TEST(OrvexTransfer, ARejectedThirdReportEndsTheAttemptAndTheNextStartsAtRecordZero) {
  // 200 bytes are five records, so the refusal comes in the middle of the stream. The 3 counts
  // reports over the device's life, so the third report of the second attempt, its sixth in all,
  // is accepted.
  Bench b(Program::OrvexUpdate, 200, [](auto& c) { c.rejectDataReports = {3}; });
  const auto first = b.SendFlash();
  EXPECT_EQ(first.Flag(), Flag16::False());
  EXPECT_EQ(first.outcome, TransferOutcome::ReportRejected);
  EXPECT_EQ(b.Reports(), 3u);
  EXPECT_EQ(b.timeline.Count("HidD_SetFeature(h1, len=101, id=0x40) -> 1"), 2u);
  EXPECT_EQ(b.window.WidthTwips("Pic"), 0.0f);
  EXPECT_FALSE(b.link.FeatureHandle.IsOpen());
  EXPECT_FALSE(b.link.QueryHandle.IsOpen());
  // The caption for finishing is not reached after a refused report.
  EXPECT_EQ(b.window.Caption("btnUpgradeFW"), "Updating firmware...");
  EXPECT_EQ(b.timeline.Count("Sleep(100)"), 0u) << "no settle after a failure";

  // The failed attempt closed both handles, so the device has to be found and opened again first.
  b.session.Search();
  const auto second = b.SendFlash();
  EXPECT_EQ(second.Flag(), Flag16::True());
  const auto& received = b.device->Received();
  // Received() keeps refused reports too, which makes index 3 the first report of the second
  // attempt; its byte 0 is the lead byte and the record starts at byte 1. Accepted records are one
  // fewer, 2 + 5.
  ASSERT_EQ(received.size(), 3u + 5u);
  EXPECT_EQ(received[3].bytes[1], ImageByte(0)) << "the second attempt starts at record 0";
  EXPECT_EQ(b.device->AcceptedRecords().size(), 2u + 5u);
  b.ExpectNoPlatformFaults();
}

TEST(OrvexTransfer, AFailedProbeSendsNothing) {
  Bench b(Program::OrvexUpdate, 120);
  // Set after the bench's search, so the fault meets a device that is already found and open.
  b.device->Bootloader().faults.manufacturerFails = true;
  const auto result = b.SendFlash();
  EXPECT_EQ(result.outcome, TransferOutcome::ProbeFailed);
  EXPECT_EQ(b.Reports(), 0u);
  EXPECT_TRUE(b.window.IsVisible("Pic"));
  EXPECT_EQ(b.window.Caption("btnUpgradeFW"), "Upgrade Firmware");
  EXPECT_TRUE(b.link.FeatureHandle.IsOpen());
}

TEST(OrvexTransfer, WaitsWithoutLimitForADeviceThatNeverComesBack) {
  Bench b(Program::OrvexUpdate, 80, [](auto& c) { c.restartToApplicationMs = 1u << 30; });
  // The test stands in for the user who gives up after a minute of virtual time.
  b.window.OnEventPass([&](sim::HeadlessWindow& w, int) {
    if (b.timeline.Now() >= 60'000) w.PostClose();
  });
  const auto result = b.SendFlash();
  EXPECT_EQ(result.outcome, TransferOutcome::Stopped);
  EXPECT_EQ(result.Flag(), Flag16::False());
  const std::size_t closed = b.timeline.Find("ui close");
  ASSERT_NE(closed, std::string::npos);
  EXPECT_EQ(b.timeline.Find("SetupDiGetClassDevsA", closed), std::string::npos)
      << "no search after the close";
  EXPECT_GT(b.timeline.Count("Sleep(100)"), 500u);
  b.ExpectNoPlatformFaults();
}

TEST(WaitForDevice, ReturnsAtOnceWhenTheDeviceIsAlreadyFound) {
  Bench b(Program::OrvexUpdate);
  ASSERT_TRUE(b.link.DeviceFound.IsTrue());
  EXPECT_EQ(update_protocol::WaitForDevice(b.session), TransferOutcome::Done);
  // Not even one event pass or pause is made when the device is already there.
  EXPECT_THAT(b.Since(), IsEmpty());
}

// atPass is the number of the event pass, counted from 1 and across the whole transfer, during
// which the window is asked to close.
struct CloseCase {
  const char* what;
  Program program;
  int atPass;
};

class CloseDuringTransfer : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseDuringTransfer, StopsAtOnceAndUsesNoHandleAfterTheUnload) {
  const CloseCase& c = GetParam();
  Bench b(c.program, 400, [](auto& config) { config.restartToApplicationMs = 5000; });
  b.window.SetHandlers({.click = {}, .unload = [&] { b.link.ClosePair(); }, .destroy = {}});
  b.window.OnEventPass([&](sim::HeadlessWindow& w, int pass) {
    if (pass == c.atPass) w.PostClose();
  });
  TransferOutcome outcome;
  if (c.program == Program::Zuzev)
    outcome = b.Transfer();
  else
    outcome = b.SendFlash().outcome;
  EXPECT_EQ(outcome, TransferOutcome::Stopped);
  const std::size_t closed = b.timeline.Find("ui close");
  ASSERT_NE(closed, std::string::npos);
  for (const char* call : {"HidD_SetFeature", "SetupDiGetClassDevsA", "CreateFileA", "Sleep"})
    EXPECT_EQ(b.timeline.Find(call, closed), std::string::npos) << call << " after the close";
  EXPECT_THAT(b.hid.OpenHandles(), IsEmpty());
  b.ExpectNoPlatformFaults();
}

// With ten records, pass 4 is in mid stream and pass 10 follows the last report. The settle makes
// no event passes, so pass 14 is the fourth of the wait, about 900 ms after the last report and
// well inside the 5000 ms restart.
INSTANTIATE_TEST_SUITE_P(
    Phases, CloseDuringTransfer,
    testing::Values(CloseCase{"ZuzevMidStream", Program::Zuzev, 4},
                    CloseCase{"ZuzevAfterLastRecord", Program::Zuzev, 10},
                    CloseCase{"OrvexMidStream", Program::OrvexUpdate, 4},
                    CloseCase{"OrvexAfterLastRecord", Program::OrvexUpdate, 10},
                    CloseCase{"OrvexWaitingForTheDevice", Program::OrvexUpdate, 14}),
    [](const auto& param) { return std::string(param.param.what); });

// reportLength is the unsigned 16-bit value the device gives; read as signed, 0x8000 is -32768 and
// 0xFFFF is -1.
struct RefusedCase {
  const char* what;
  std::size_t imageBytes;
  std::uint16_t reportLength;
  TransferOutcome outcome;
};

class NothingIsSent : public testing::TestWithParam<std::tuple<Program, RefusedCase>> {};

TEST_P(NothingIsSent, WhenTheImageOrTheDeviceCannotBeUsed) {
  const auto& [program, c] = GetParam();
  Bench b(program, c.imageBytes,
          [&](auto& config) { config.bootloader.featureReportLength = c.reportLength; });
  TransferOutcome outcome;
  if (program == Program::Zuzev) {
    outcome = b.Transfer();
  } else {
    const auto result = b.SendFlash();
    EXPECT_EQ(result.Flag(), Flag16::False());
    outcome = result.outcome;
  }
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(b.Reports(), 0u);
  // The refusal comes before the probe and before the panel is shown, and it leaves the window and
  // the handles open.
  EXPECT_EQ(b.timeline.Count("HidD_GetManufacturerString"), 0u) << "no probe";
  EXPECT_FALSE(b.window.IsVisible("Pic"));
  EXPECT_TRUE(b.window.IsOpen());
  EXPECT_TRUE(b.link.FeatureHandle.IsOpen());
}

// Each row has one thing wrong: the image rows use a length of 101, which can carry a record, and
// the length rows use an image of three records. Two programs by six rows make twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Refusals, NothingIsSent,
    testing::Combine(
        testing::Values(Program::Zuzev, Program::OrvexUpdate),
        testing::Values(
            RefusedCase{"EmptyImage", 0, 101, TransferOutcome::ImageNoFullRecord},
            RefusedCase{"ShortImage", 39, 101, TransferOutcome::ImageNoFullRecord},
            RefusedCase{"Length0", 120, 0, TransferOutcome::DeviceCannotTakeReports},
            RefusedCase{"Length40", 120, 40, TransferOutcome::DeviceCannotTakeReports},
            RefusedCase{"LengthNegative", 120, 0x8000, TransferOutcome::DeviceCannotTakeReports},
            RefusedCase{"LengthFFFF", 120, 0xFFFF, TransferOutcome::DeviceCannotTakeReports})),
    [](const auto& param) {
      // Joins program and row into names such as ZuzevLength40, since each row runs once for each
      // program and the names must differ.
      return std::string(std::get<0>(param.param) == Program::Zuzev ? "Zuzev" : "Orvex") +
             std::get<1>(param.param).what;
    });

// The stream is built from the snapshot alone: the file is not looked at again.
TEST(Snapshot, TheTransferNeverTouchesTheImageFile) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    Bench b(program, 120);
    std::filesystem::remove(b.image);
    // A folder in the image's place makes a second look at the path fail, even one that would
    // create a missing file.
    std::filesystem::create_directory(b.image);
    const TransferOutcome outcome =
        program == Program::Zuzev ? b.Transfer() : b.SendFlash().outcome;
    EXPECT_EQ(outcome, TransferOutcome::Done);
    ASSERT_EQ(b.device->AcceptedRecords().size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
      for (std::size_t k = 0; k < 40; ++k)
        ASSERT_EQ(b.device->AcceptedRecords()[n][k], ImageByte(40 * n + k));
  }
}

class ReportBytes : public testing::TestWithParam<std::tuple<Program, std::uint16_t>> {};

TEST_P(ReportBytes, AreTheLeadByteTheRecordAndZerosAtEveryLength) {
  const auto& [program, length] = GetParam();
  Bench b(program, 80, [&](auto& c) { c.bootloader.featureReportLength = length; });
  if (program == Program::Zuzev)
    b.Transfer();
  else
    b.SendFlash();
  const auto& received = b.device->Received();
  ASSERT_EQ(received.size(), 2u);
  const std::uint8_t lead = program == Program::Zuzev ? 0x00 : 0x40;
  for (std::size_t n = 0; n < 2; ++n) {
    const auto& bytes = received[n].bytes;
    // The report must be exactly as long as the device says, with no spare bytes from a larger
    // buffer.
    ASSERT_EQ(bytes.size(), length);
    EXPECT_EQ(bytes[0], lead);
    for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(bytes[1 + k], ImageByte(40 * n + k));
    // Does not run at length 41, where the record fills the report; at 1002 it checks 961 zeros.
    for (std::size_t k = 41; k < length; ++k) ASSERT_EQ(bytes[k], 0) << k;
    EXPECT_TRUE(received[n].accepted);
  }
}

// 41 is the smallest length that holds the lead byte and a record.
INSTANTIATE_TEST_SUITE_P(Lengths, ReportBytes,
                         testing::Combine(testing::Values(Program::Zuzev, Program::OrvexUpdate),
                                          testing::Values(41, 65, 101, 102, 1002)));

TEST(ZuzevTransfer, SendsEveryRecordOfTheLargestImage) {
  // The largest image that is accepted: 32766 records and 39 bytes over. Reports are not kept, so
  // the check below uses the device's counter instead of Received().
  Bench b(Program::Zuzev, 1310679, [](auto& c) { c.keepReports = false; });
  // Turned off after the set-up, because each of the 32766 records would add several lines to the
  // timeline.
  b.timeline.SetRecording(false);
  EXPECT_EQ(b.Transfer(), TransferOutcome::Done);
  EXPECT_EQ(b.device->DataReportsReceived(), 32766u);
  // Even here the bar ends just short of its full width, at 32766 of 32767 parts, or about 5054.85
  // of 5055.
  EXPECT_EQ(b.window.WidthTwips("Pic"), update_protocol::ProgressWidth(32766, 5055, 32767));
}

}  // namespace
