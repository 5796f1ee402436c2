// Both programs end to end on the simulator: what the user does, what the device receives,
// and what the window shows, in one timeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "device_settings.h"
#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_guard.h"
#include "tests/support/temp_folder.h"

namespace {

using sim::CountingTimer;
using sim::Program;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::ImageByte;
using testing_support::TempFolder;
namespace ds = device_settings;

// One program on the simulator with the served device and an image next to it.
class ProgramRun {
 public:
  // With `twoCollectionsIn`, the device shows a first top-level collection without feature
  // reports in those modes, listed before it.
  ProgramRun(Program program, std::size_t imageBytes,
             std::function<void(sim::UpdatableDeviceConfig&)> tune = {},
             std::set<sim::DeviceMode> twoCollectionsIn = {})
      : program_(program),
        sim_(program == Program::Zuzev ? zuzev::Layout() : orvex::Layout(), folder_.Path()) {
    auto config = sim::ServedDeviceConfig(program);
    // A record holds 40 image bytes and the division drops any rest: 200 bytes make 5 records, 400
    // make 10, and the 20-byte image used further down makes 0. The value is set before tune runs,
    // so a test can still replace it.
    config.recordsPerImage = imageBytes / 40;
    // An empty std::function throws std::bad_function_call when called, and the default argument
    // is an empty one, hence the check. The changes must be in place here, because the simulated
    // device is built from the config on the next line.
    if (tune) tune(config);
    auto served = std::make_shared<sim::UpdatableDevice>(config);
    // The order of the two Add calls is the order in which the interfaces are listed, and the
    // search takes the first one it accepts. Adding the plain device first would hide the extra
    // collection from the tests that need it found. Both entries share the one served device.
    if (!twoCollectionsIn.empty())
      firstCollection =
          &sim_.Hid().Add(std::make_shared<sim::FirstCollection>(served, twoCollectionsIn));
    device = &sim_.Hid().Add(served);
    folder_.WriteImage(program == Program::Zuzev ? "Zuzev.bin" : "orvex.bin", imageBytes);
    auto timer = std::make_unique<CountingTimer>();
    // The raw pointer is taken before the move, because afterwards the unique_ptr here is empty.
    // The platform owns the timer from then on, and timer_ only looks at its counters, so it is
    // good for as long as the platform keeps that timer.
    timer_ = timer.get();
    sim_.Get().timer = std::move(timer);
  }

  // Loads the window, lets the user act, and runs until the program would end.
  void Start() {
    // The window is made here and not in the constructor, so a test can spoil or remove the image,
    // or replace it with a FIFO, before the program first runs. Exactly one of zuzev_ and orvex_
    // is set by this, and link() depends on that.
    if (program_ == Program::Zuzev) {
      zuzev_ = std::make_unique<zuzev::FrmMain>(sim_.Get());
      zuzev_->Load();
    } else {
      orvex_ = std::make_unique<orvex::FrmMain>(sim_.Get());
      orvex_->Load();
    }
  }
  void Click(std::string_view control) {
    // Posting only queues the click; the run that follows carries it out together with whatever
    // the click starts. The window may still be open when this returns, as it is after a refused
    // image, so tests check IsOpen themselves.
    window().PostClick(control);
    window().RunUntilClosed();
  }
  // Closes at the start of the given pass over pending events.
  void CloseAtPass(int pass) {
    // The hook compares for equality, so the close is posted at that one pass number. CloseAt
    // below posts at every pass at which its condition holds, and its condition is looked at only
    // at a pass, not at the moment it becomes true.
    window().OnEventPass([pass](sim::HeadlessWindow& w, int n) {
      if (n == pass) w.PostClose();
    });
  }
  void CloseAt(std::function<bool()> when) {
    window().OnEventPass([when](sim::HeadlessWindow& w, int) {
      if (when()) w.PostClose();
    });
  }
  void CloseNow() {
    window().PostClose();
    window().RunUntilClosed();
  }

  sim::HeadlessWindow& window() { return *sim_.Headless(); }
  sim::Timeline& timeline() { return sim_.Timeline(); }
  sim::VirtualHid& hid() { return sim_.Hid(); }
  // Before Start neither window exists and this would dereference a null orvex_, so it may be
  // called only after Start.
  device_link::DeviceLink& link() { return zuzev_ ? zuzev_->Link() : orvex_->Link(); }
  // The two programs name their upgrade button differently. Tests that run over both go through
  // this name for clicks, captions and the enabled state.
  std::string Upgrade() { return program_ == Program::Zuzev ? "Command4" : "btnUpgradeFW"; }
  std::filesystem::path Folder() const { return folder_.Path(); }
  std::filesystem::path Image() const {
    return folder_.Path() / (program_ == Program::Zuzev ? "Zuzev.bin" : "orvex.bin");
  }
  std::vector<std::string> Captions() {
    return timeline().Matching("ui " + Upgrade() + ".caption=");
  }

  // Every handle opened was released exactly once, and the platform saw no misuse.
  void ExpectCleanEnd() {
    EXPECT_THAT(hid().Errors(), IsEmpty());
    // Exactly one release is asked for, so the check fails both for a handle left open (0) and for
    // one closed twice (2).
    for (const auto& h : hid().Handles()) EXPECT_EQ(h.releases, 1) << "h" << h.number;
    EXPECT_EQ(hid().LivePreparsedData(), 0u);
    EXPECT_EQ(hid().LiveDeviceInfoSets(), 0u);
    // Each raise of the timer must be paired with a restore. Comparing the two counters also holds
    // for runs that never raise it, where both are 0.
    EXPECT_EQ(timer_->raised, timer_->restored);
  }
  // Nothing but the window's own teardown happened after the close.
  void ExpectQuietAfterClose() {
    // The index of the close is where the searches below start, so it has to exist first. The
    // ASSERT leaves only this helper, not the test that called it.
    const std::size_t closed = timeline().Find("ui close");
    ASSERT_NE(closed, std::string::npos);
    // These stand for the work of an update: sending a report, searching, opening, waiting and
    // probing. CloseHandle is not among them, because the teardown releases the handles after the
    // close.
    for (const char* call : {"HidD_SetFeature", "SetupDiGetClassDevsA", "CreateFileA", "Sleep",
                             "HidD_GetManufacturerString"})
      EXPECT_EQ(timeline().Find(call, closed), std::string::npos) << call << " after the close";
    EXPECT_TRUE(window().WasDestroyed());
  }

  testing_support::SimulatorGuard& guard() { return guard_; }

  sim::UpdatableDevice* device = nullptr;
  sim::FirstCollection* firstCollection = nullptr;
  CountingTimer* timer_ = nullptr;

 private:
  Program program_;
  // Members are built in the order they are declared and destroyed in reverse. The folder comes
  // before the simulator, whose constructor takes its path, and the simulator before the guard,
  // which takes its timeline and HID side. Reordering them would hand out unbuilt objects.
  TempFolder folder_;
  sim::SimulatedPlatform sim_;
  testing_support::SimulatorGuard guard_{sim_.Timeline(), sim_.Hid()};
  // The windows are declared last so that they are destroyed first, while the simulator they were
  // given is still alive.
  std::unique_ptr<zuzev::FrmMain> zuzev_;
  std::unique_ptr<orvex::FrmMain> orvex_;
};

// A prefix that does not occur gives npos, the largest size_t. In a check such as
// EXPECT_GT(Index(...), x) an event that never happens therefore counts as coming later, while a
// check that needs the event must first compare the result with npos.
std::size_t Index(sim::Timeline& t, std::string_view prefix, std::size_t from = 0) {
  return t.Find(prefix, from);
}

// ---------------------------------------------------------------------------------------------
// Zuzev

TEST(Zuzev, FullUpdate) {
  // The restart of 1800 ms lies between two searches, which come every 500 ms: the searches at
  // 500, 1000 and 1500 find nothing, and the one at 2000 finds the bootloader. The time 0 in the
  // list below is the search made while loading.
  ProgramRun run(Program::Zuzev, 200, [](auto& c) { c.restartToBootloaderMs = 1800; });
  run.Start();
  EXPECT_TRUE(run.window().WasShown());
  EXPECT_FALSE(run.window().IsVisible("Pic"));
  EXPECT_EQ(run.link().ProgressFullWidth, 5055);
  EXPECT_EQ(run.window().Caption("lblProduct"),
            " " + std::string(device_settings::kDeviceProduct) + " Keypad");
  run.Click("Command4");

  auto& t = run.timeline();
  const std::size_t wait = Index(t, "ui Command4.caption=\"Please wait...\"");
  ASSERT_NE(wait, std::string::npos);
  // These offsets pin neighbouring events: caption, disabled button, entry report, then both
  // handles closed. Any event added between them shifts the rest and fails the test, so a change
  // in what is logged has to be followed here.
  EXPECT_EQ(t.Events()[wait + 1].what, "ui Command4.enabled=0");
  EXPECT_EQ(t.Events()[wait + 2].what, "HidD_SetFeature(h1, len=65, id=0x08) -> 1");
  EXPECT_EQ(t.Events()[wait + 3].what, "CloseHandle(h1) -> 1");
  EXPECT_EQ(t.Events()[wait + 4].what, "CloseHandle(h2) -> 1");
  ASSERT_FALSE(run.device->Received().empty()) << "the entry report never arrived";
  const auto& entry = run.device->Received().front().bytes;
  ASSERT_EQ(entry.size(), 65u);
  EXPECT_EQ(entry[0], 8);
  EXPECT_TRUE(
      std::equal(ds::kZuzevEntryGuard.begin(), ds::kZuzevEntryGuard.end(), entry.begin() + 1));
  // The report is 65 bytes long: the report ID 8 at index 0, the guard from index 1, and zeros
  // from index 4 to the end. The check covers the whole tail, so leftover bytes in the sending
  // buffer would show.
  EXPECT_TRUE(std::all_of(entry.begin() + 4, entry.end(), [](auto b) { return b == 0; }));

  // A search every 500 ms, frozen: no event pass and no panel refresh until the device is back.
  std::vector<std::uint64_t> searches;
  for (const auto& e : t.Events())
    if (e.what.starts_with("SetupDiGetClassDevsA")) searches.push_back(e.atMs);
  EXPECT_THAT(searches, ElementsAre(0, 500, 1000, 1500, 2000));
  // The entry report sits at wait + 2 and begins with the same prefix, so the search starts one
  // event later and finds the first record, whatever its handle's number is.
  const std::size_t firstRecord = Index(t, "HidD_SetFeature(h", wait + 3);
  // The first event pass after the caption and the first one after the first record must be the
  // same event. If the wait let a pass through, the left index would be the smaller one.
  EXPECT_EQ(Index(t, "ui events", wait), Index(t, "ui events", firstRecord));
  EXPECT_EQ(run.link().Attributes.ProductID, ds::kPidB1) << "found under its bootloader's ID";

  ASSERT_EQ(run.device->AcceptedRecords().size(), 5u);
  // Record n holds the image bytes from 40 * n to 40 * n + 39, so record 2 starts at byte 80.
  // Checking every byte against its place in the file catches swapped, repeated and shifted
  // records alike.
  for (std::size_t n = 0; n < 5; ++n)
    for (std::size_t k = 0; k < 40; ++k)
      ASSERT_EQ(run.device->AcceptedRecords()[n][k], ImageByte(40 * n + k));
  EXPECT_FALSE(run.window().IsOpen());
  EXPECT_TRUE(run.window().WasDestroyed());
  EXPECT_EQ(run.window().WidthTwips("Pic"), update_protocol::ProgressWidth(5, 5055, 6));
  run.ExpectCleanEnd();
  EXPECT_EQ(run.timer_->raised, 1);
}

TEST(Zuzev, LoadFirmwareStreamsAtOnceWithoutEntryReportOrWait) {
  ProgramRun run(Program::Zuzev, 80, [](auto& c) { c.startMode = sim::DeviceMode::Bootloader; });
  run.Start();
  // The count of events so far marks the click. Searching from there keeps anything logged during
  // loading out of the two checks below.
  const std::size_t before = run.timeline().Events().size();
  run.Click("Command2");
  EXPECT_EQ(run.timeline().Find("Sleep", before), std::string::npos);
  EXPECT_EQ(run.timeline().Find("HidD_SetFeature(h1, len=65, id=0x08)", before), std::string::npos);
  EXPECT_EQ(run.device->AcceptedRecords().size(), 2u);
  EXPECT_FALSE(run.window().IsOpen());
  run.ExpectCleanEnd();
}

TEST(Zuzev, ClicksDuringATransferStartNothingElse) {
  ProgramRun run(Program::Zuzev, 400, [](auto& c) { c.startMode = sim::DeviceMode::Bootloader; });
  run.Start();
  // The extra clicks are posted from inside the event passes of the running transfer, which is the
  // only time the window can take them. The timeline logs the second click on Command2, yet the
  // 400-byte image still gives just 10 data reports and Command4 never changes its caption.
  run.window().OnEventPass([](sim::HeadlessWindow& w, int pass) {
    if (pass == 2) w.PostClick("Command2");
    if (pass == 3) w.PostClick("Command4");
  });
  run.Click("Command2");
  EXPECT_EQ(run.device->DataReportsReceived(), 10u) << "one transfer, every record once";
  EXPECT_EQ(run.timeline().Count("ui click Command2"), 2u);
  EXPECT_EQ(run.timeline().Count("ui Command4.caption"), 0u);
  run.ExpectCleanEnd();
}

// ---------------------------------------------------------------------------------------------
// OrvexUpdate

TEST(OrvexUpdate, FullUpdateWithOneRejectedReport) {
  // Rejected reports are counted from 1, so 3 names the record that starts at byte 80. The two
  // delays differ so that the way into the bootloader and the way back each take a time of their
  // own.
  ProgramRun run(Program::OrvexUpdate, 200, [](auto& c) {
    c.restartToBootloaderMs = 450;
    c.restartToApplicationMs = 300;
    c.rejectDataReports = {3};
  });
  run.Start();
  EXPECT_EQ(run.window().Caption("lblProduct"),
            " " + std::string(device_settings::kDeviceProduct) + " Dial");
  run.Click("btnUpgradeFW");
  auto& t = run.timeline();

  // The list is exact, so it also fixes the number of attempts: "Updating firmware..." appears
  // once for the attempt that the rejected report ends and once for the one that completes.
  EXPECT_THAT(run.Captions(), ElementsAre("ui btnUpgradeFW.caption=\"Switching to bootloader...\"",
                                          "ui btnUpgradeFW.caption=\"Updating firmware...\"",
                                          "ui btnUpgradeFW.caption=\"Updating firmware...\"",
                                          "ui btnUpgradeFW.caption=\"Finishing...\""));
  const std::size_t disabled = Index(t, "ui btnUpgradeFW.enabled=0");
  ASSERT_LT(disabled, Index(t, "ui btnUpgradeFW.caption=\"Switching"));
  const std::size_t entry = Index(t, "HidD_SetFeature(h1, len=65, id=0x08)");
  // The two handles must be closed before the first sleep, as they belong to the device that is
  // now restarting. The search then begins 100 ms later with the HID GUID, with nothing logged in
  // between.
  EXPECT_EQ(t.Events()[entry + 1].what, "CloseHandle(h1) -> 1");
  EXPECT_EQ(t.Events()[entry + 2].what, "CloseHandle(h2) -> 1");
  EXPECT_EQ(t.Events()[entry + 3].what, "Sleep(100)");
  EXPECT_EQ(t.Events()[entry + 4].what, "HidD_GetHidGuid") << "first search, no events before";

  // Six one-second sleeps with five event passes between them, none after the last.
  const std::size_t pause = Index(t, "Sleep(1000)");
  std::vector<std::string> pauseSteps;
  // Eleven events are six sleeps and the five passes between them. The sixth sleep has no pass
  // after it, which the next checks rely on: the event right after it has to be a CloseHandle.
  for (std::size_t i = pause; i < pause + 11; ++i) pauseSteps.push_back(t.Events()[i].what);
  EXPECT_THAT(pauseSteps, ElementsAre("Sleep(1000)", "ui events", "Sleep(1000)", "ui events",
                                      "Sleep(1000)", "ui events", "Sleep(1000)", "ui events",
                                      "Sleep(1000)", "ui events", "Sleep(1000)"));
  // Then the pair is closed and the wait makes a pass even though the device is present.
  EXPECT_EQ(t.Events()[pause + 11].what, "CloseHandle(h3) -> 1");
  EXPECT_EQ(t.Events()[pause + 12].what, "CloseHandle(h4) -> 1");
  EXPECT_EQ(t.Events()[pause + 13].what, "ui events");
  EXPECT_EQ(t.Events()[pause + 14].what, "Sleep(100)");

  // The rejected third report ends the attempt; the next one starts from record 0.
  const auto& received = run.device->Received();
  std::vector<std::uint8_t> firstBytes;
  // Byte 0 of a report is its ID, so byte 1 is the first image byte of the record and tells which
  // record it was. Received also holds the rejected report, so the list has 3 entries from the
  // first attempt and 5 from the second.
  for (const auto& r : received)
    if (r.mode == sim::DeviceMode::Bootloader) firstBytes.push_back(r.bytes[1]);
  EXPECT_THAT(firstBytes,
              ElementsAre(ImageByte(0), ImageByte(40), ImageByte(80), ImageByte(0), ImageByte(40),
                          ImageByte(80), ImageByte(120), ImageByte(160)));
  // The device goes back to its application once, for the attempt that sent all 5 records. The
  // broken attempt before it must not count as a finished image.
  EXPECT_EQ(run.device->RestartsIntoApplication(), 1u);
  const std::size_t closed = Index(t, "ui close");
  EXPECT_GT(closed, Index(t, "ui btnUpgradeFW.caption=\"Finishing...\""));
  EXPECT_FALSE(run.window().IsOpen());
  EXPECT_TRUE(run.window().WasDestroyed());
  run.ExpectCleanEnd();
}

TEST(OrvexUpdate, ADevicePresentAllAlongStillHasItsHandlesReopenedBeforeEachAttempt) {
  // A device whose entry report is ignored: it never leaves, yet every attempt reopens it.
  ProgramRun run(Program::OrvexUpdate, 80, [](auto& c) {
    c.entryGuard = {0, 0, 0};
    c.application.featureReportLength = 101;
    // The application settings are copied after their report length has been changed, so both
    // modes use 101 bytes. With the two lines swapped, the bootloader would keep the old length.
    c.bootloader = c.application;
    c.startMode = sim::DeviceMode::Bootloader;
    c.recordsPerImage = 0;
    c.rejectDataReports = {2};  // the entry report counts as the first, refused
  });
  run.Start();
  run.Click("btnUpgradeFW");
  EXPECT_FALSE(run.window().IsOpen());
  // Load, first search, one wait pass per attempt (2), five settles, the final wait pass.
  EXPECT_EQ(run.timeline().Count("SetupDiGetClassDevsA"), 1u + 1u + 2u + 5u + 1u);
  run.ExpectCleanEnd();
}

// ---------------------------------------------------------------------------------------------
// Nothing happens without a device

TEST(NoDevice, ClicksSendNothingAndChangeNothing) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    // The device would appear after 2 to the power of 30 milliseconds, about 12 days of simulated
    // time, so for the length of this run there is none.
    ProgramRun run(program, 80, [](auto& c) { c.appearAtMs = 1u << 30; });
    run.Start();
    const std::size_t before = run.timeline().Events().size();
    if (program == Program::Zuzev) {
      run.Click("Command4");
      run.Click("Command2");
    } else {
      run.Click("btnUpgradeFW");
      run.Click("Command2");
    }
    std::vector<std::string> after;
    // All events since the mark are compared as one list, so any extra one fails the test: a
    // sleep, a search, a caption or a busy state. For OrvexUpdate the click on Command2 is logged
    // as refused, since that button is hidden in its layout.
    for (std::size_t i = before; i < run.timeline().Events().size(); ++i)
      after.push_back(run.timeline().Events()[i].what);
    if (program == Program::Zuzev)
      EXPECT_THAT(after, ElementsAre("ui click Command4", "ui click Command2"));
    else
      EXPECT_THAT(after, ElementsAre("ui click btnUpgradeFW", "ui click Command2 refused"));
    EXPECT_EQ(run.window().Caption(run.Upgrade()), "Upgrade Firmware");
    EXPECT_TRUE(run.window().IsEnabled(run.Upgrade()));
    EXPECT_FALSE(run.window().IsVisible("Pic"));
    run.CloseNow();
    EXPECT_TRUE(run.hid().Handles().empty());
    run.ExpectCleanEnd();
  }
}

// ---------------------------------------------------------------------------------------------
// Closing the window in every state that lets the close through

struct CloseCase {
  const char* what;
  Program program;
  // The run is passed by reference, and hooks set up here keep using it while the click runs. It
  // is a local of the test body, so it outlives the click.
  std::function<void(ProgramRun&)> arrange;  // sets up when the user closes, or closes at once
  bool clicks;
};

class CloseInEveryState : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseInEveryState, EndsCleanlyWithEveryHandleReleasedOnce) {
  const CloseCase& c = GetParam();
  ProgramRun run(c.program, 400, [](auto& config) {
    // The restarts are long enough for a close to arrive while the program is still waiting: 700
    // ms on the way into the bootloader, and 5000 ms on the way back, which is the wait the
    // "Finishing..." case closes in.
    config.restartToBootloaderMs = 700;
    config.restartToApplicationMs = 5000;
  });
  run.Start();
  c.arrange(run);
  if (c.clicks) run.Click(run.Upgrade());
  // In the idle cases nothing has closed the window yet, so it is closed here. In the others the
  // hook posts the close during the click, and a second one is sent only if the window is still
  // open.
  if (run.window().IsOpen()) run.CloseNow();
  run.ExpectQuietAfterClose();
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    States, CloseInEveryState,
    testing::Values(
        CloseCase{"ZuzevIdleWithDevice", Program::Zuzev, [](ProgramRun&) {}, false},
        CloseCase{"ZuzevTransferring", Program::Zuzev, [](ProgramRun& r) { r.CloseAtPass(3); },
                  true},
        CloseCase{"OrvexIdleWithDevice", Program::OrvexUpdate, [](ProgramRun&) {}, false},
        CloseCase{"OrvexSwitching", Program::OrvexUpdate, [](ProgramRun& r) { r.CloseAtPass(2); },
                  true},
        CloseCase{"OrvexSettling", Program::OrvexUpdate,
                  [](ProgramRun& r) {
                    // Three of the six one-second sleeps are done when this holds, so the close
                    // lands in the middle of the pause.
                    r.CloseAt([&r] { return r.timeline().Count("Sleep(1000)") == 3; });
                  },
                  true},
        CloseCase{"OrvexReconnecting", Program::OrvexUpdate,
                  [](ProgramRun& r) {
                    // No event pass follows the sixth sleep inside the pause. The first pass that
                    // can see a count of 6 is therefore the one made by the wait that reopens the
                    // device, and the close falls into that state.
                    r.CloseAt([&r] { return r.timeline().Count("Sleep(1000)") == 6; });
                  },
                  true},
        CloseCase{"OrvexTransferring", Program::OrvexUpdate,
                  [](ProgramRun& r) {
                    // The count covers every report sent on any handle: the entry report and three
                    // records. The close thus arrives with the stream under way and most of the 10
                    // records unsent.
                    r.CloseAt([&r] { return r.timeline().Count("HidD_SetFeature(h") == 4; });
                  },
                  true},
        CloseCase{"OrvexWaitingAfterTheStream", Program::OrvexUpdate,
                  [](ProgramRun& r) {
                    r.CloseAt([&r] {
                      return r.timeline().Count("ui btnUpgradeFW.caption=\"Finishing") == 1;
                    });
                  },
                  true}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(NoDevice, ClosingFindsNothingToRelease) {
  ProgramRun run(Program::Zuzev, 80, [](auto& c) { c.appearAtMs = 1u << 30; });
  run.Start();
  run.CloseNow();
  EXPECT_EQ(run.timeline().Count("CloseHandle"), 0u);
  EXPECT_TRUE(run.window().WasDestroyed());
}

// ---------------------------------------------------------------------------------------------
// Updates that cannot start or cannot go on say why

struct ImageCase {
  const char* what;
  std::function<void(const std::filesystem::path&)> spoil;
  const char* caption;
};

class UnusableImage : public testing::TestWithParam<std::tuple<Program, ImageCase>> {};

TEST_P(UnusableImage, SendsNothingClosesNothingAndSaysWhy) {
  const auto& [program, c] = GetParam();
  for (std::string_view button : {"upgrade", "load"}) {
    // OrvexUpdate has its "2. Load Firmware" button hidden, so only Zuzev can be tried with both
    // buttons.
    if (button == "load" && program != Program::Zuzev) continue;
    ProgramRun run(program, 80);
    // The image is spoiled before the program starts, so the file is already bad while the window
    // loads. The message must still wait for the click.
    c.spoil(run.Image());
    run.Start();
    // The handles opened while loading are counted before the click and again after it. An update
    // that cannot start must leave them open, or the next click would have no device to work with.
    const std::size_t handles = run.hid().OpenHandles().size();
    const std::string clicked = button == "load" ? "Command2" : run.Upgrade();
    run.Click(clicked);
    EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 0u) << button;
    EXPECT_EQ(run.hid().OpenHandles().size(), handles);
    EXPECT_TRUE(run.window().IsOpen());
    EXPECT_EQ(run.window().Caption(clicked), c.caption) << "said where the user clicked";
    if (button == "load") {
      EXPECT_EQ(run.window().Caption(run.Upgrade()), "Upgrade Firmware");
    }
    EXPECT_TRUE(run.window().IsEnabled(clicked)) << "the user may fix the file and retry";
    run.CloseNow();
    run.ExpectCleanEnd();
  }
}

// Two programs and four ways to spoil the image make eight tests. The length 1310680 is 32767
// records of 40 bytes and is refused as too large. An empty file and a missing one share a
// caption, while a folder under the image's name is reported as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Images, UnusableImage,
    testing::Combine(
        testing::Values(Program::Zuzev, Program::OrvexUpdate),
        testing::Values(ImageCase{"Empty", [](const auto& p) { std::ofstream(p, std::ios::trunc); },
                                  "Firmware file empty"},
                        ImageCase{"Missing", [](const auto& p) { std::filesystem::remove(p); },
                                  "Firmware file empty"},
                        ImageCase{"TooLong",
                                  [](const auto& p) { std::filesystem::resize_file(p, 1310680); },
                                  "Firmware too large"},
                        ImageCase{"AFolder",
                                  [](const auto& p) {
                                    // The file must go first: create_directory cannot make a
                                    // folder where a regular file of that name exists, and would
                                    // throw.
                                    std::filesystem::remove(p);
                                    std::filesystem::create_directory(p);
                                  },
                                  "Cannot read firmware"})),
    [](const auto& param) {
      // Test names may hold only letters, digits and underscores, so the program and the case are
      // joined without a separator, as in ZuzevTooLong.
      return std::string(std::get<0>(param.param) == Program::Zuzev ? "Zuzev" : "Orvex") +
             std::get<1>(param.param).what;
    });

// An image that someone still has open for writing (a copy under way, an editor) may be half
// written: the click refuses it, and once the writer has closed it the next click updates.
TEST(UnusableImage, AnImageOpenForWritingIsRefusedUntilTheWriterClosesIt) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    for (std::string_view button : {"upgrade", "load"}) {
      if (button == "load" && program != Program::Zuzev) continue;
      ProgramRun run(program, 200, [&](auto& c) {
        // "2. Load Firmware" sends the records without an entry report, so the second click can
        // complete only if the device already waits in its bootloader.
        if (button == "load") c.startMode = sim::DeviceMode::Bootloader;
      });
      run.Start();
      const std::string clicked = button == "load" ? "Command2" : run.Upgrade();
      // Opened for reading and writing together, the stream leaves the content as it is; opening
      // for writing alone would cut the file to nothing. The 200 bytes must survive, because the
      // click after the close has to deliver all 5 records.
      std::fstream writer(run.Image(), std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(writer.is_open());
      run.Click(clicked);
      EXPECT_EQ(run.window().Caption(clicked), "Cannot read firmware") << clicked;
      EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 0u) << clicked;
      ASSERT_TRUE(run.window().IsOpen()) << clicked;
      // The close is explicit because the stream's destructor would run only at the end of the
      // loop body, after the second click. That click runs in the same window, which shows that
      // the refusal left it usable.
      writer.close();
      run.Click(clicked);
      EXPECT_EQ(run.device->AcceptedRecords().size(), 5u) << clicked;
      EXPECT_FALSE(run.window().IsOpen()) << clicked;
      run.ExpectCleanEnd();
    }
  }
}

#ifndef _WIN32
// A FIFO behind the image's name would block the open for good with the window frozen. Each
// click runs on a thread of its own with a time limit, so a regression fails here within
// seconds instead of hanging the suite.
TEST(UnusableImage, AFifoIsRefusedAtOnceAndNothingIsSent) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    for (std::string_view button : {"upgrade", "load"}) {
      if (button == "load" && program != Program::Zuzev) continue;
      ProgramRun run(program, 80);
      std::filesystem::remove(run.Image());
      // The FIFO has no writer. A plain blocking open for reading would wait for one without end,
      // and this is what the thread and the time limit below are for.
      ASSERT_EQ(::mkfifo(run.Image().c_str(), 0600), 0);
      run.Start();
      const std::string clicked = button == "load" ? "Command2" : run.Upgrade();
      auto click = std::async(std::launch::async, [&] { run.Click(clicked); });
      // The five seconds are real time, not the simulator's. A healthy click returns long before
      // that, and the limit matters only when the open blocks.
      if (click.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << clicked << ": the click blocked on the FIFO";
        // Opening the write end lets a blocked reader go on, and closing it again gives that
        // reader an end of file. With O_NONBLOCK this open cannot block itself: when nobody is
        // reading the FIFO it fails at once, which the check on the descriptor allows for.
        const int writer = ::open(run.Image().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
      // This waits for the click's thread to end and passes on an exception thrown in it. The
      // window may be looked at only after this, since until then the other thread is still using
      // it.
      click.get();
      EXPECT_EQ(run.window().Caption(clicked), "Cannot read firmware");
      EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 0u);
      EXPECT_TRUE(run.window().IsOpen());
      run.CloseNow();
      run.ExpectCleanEnd();
    }
  }
}
#endif

TEST(DeviceCannotBeUpdated, ATooShortEntryReportIsNotSent) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    // The entry report needs its ID and three guard bytes, 4 bytes in all. A length of 3 is one
    // short, and the device must get nothing instead of a cut report.
    ProgramRun run(program, 80, [](auto& c) { c.application.featureReportLength = 3; });
    run.Start();
    run.Click(run.Upgrade());
    EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 0u);
    EXPECT_EQ(run.window().Caption(run.Upgrade()), "Device not supported");
    EXPECT_TRUE(run.window().IsOpen());
    run.CloseNow();
    run.ExpectCleanEnd();
  }
}

TEST(DeviceCannotBeUpdated, ABootloaderThatCannotTakeRecordsStopsTheUpdateAndSaysSo) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    ProgramRun run(program, 80, [](auto& c) {
      // A record needs 41 bytes: the report ID and 40 bytes of image. At 40 the report is one byte
      // short, so the entry report can go out to the application but no record can follow it.
      c.bootloader.featureReportLength = 40;
      c.restartToBootloaderMs = 300;
    });
    run.Start();
    run.Click(run.Upgrade());
    EXPECT_EQ(run.device->DataReportsReceived(), 0u);
    EXPECT_EQ(run.window().Caption(run.Upgrade()), "Device not supported");
    EXPECT_TRUE(run.window().IsOpen()) << "no retry for ever, no silent exit";
    // The exact count shows that the run stopped. Zuzev asks for the string only while loading.
    // OrvexUpdate also asks during the update, and a loop of attempts would push its count beyond
    // 3.
    EXPECT_EQ(run.timeline().Count("HidD_GetManufacturerString(h"),
              program == Program::Zuzev ? 1u : 3u);
    run.CloseNow();
    run.ExpectCleanEnd();
  }
}

TEST(OrvexUpdate, AnEntryReportLongerThanItsBufferComesWholeFromALongerOne) {
  ProgramRun run(Program::OrvexUpdate, 80, [](auto& c) {
    c.application.featureReportLength = 1002;
    c.restartToBootloaderMs = 300;
  });
  run.Start();
  run.Click("btnUpgradeFW");
  ASSERT_FALSE(run.device->Received().empty()) << "the entry report never arrived";
  const auto& entry = run.device->Received().front().bytes;
  // The report must be as long as the device says, 1002 bytes, with the ID and guard in front and
  // zeros up to the very last byte. A report cut at the usual buffer size, or sent with leftover
  // bytes behind the guard, fails here.
  ASSERT_EQ(entry.size(), 1002u);
  EXPECT_EQ(entry[0], 8);
  EXPECT_TRUE(std::equal(ds::kOrvexUpdateEntryGuard.begin(), ds::kOrvexUpdateEntryGuard.end(),
                         entry.begin() + 1));
  EXPECT_TRUE(std::all_of(entry.begin() + 4, entry.end(), [](auto b) { return b == 0; }));
  EXPECT_FALSE(run.window().IsOpen());
  run.ExpectCleanEnd();
}

// ---------------------------------------------------------------------------------------------
// The windows as laid out

struct Place {
  const char* name;
  int left, top, width, height;
  bool visible, enabled;
  const char* caption;
  const char* font;  // "" for none: the toolkit's default
  bool bold;
};

void ExpectLayout(const ui::Form& form, int clientHeight, const std::vector<Place>& places) {
  EXPECT_EQ(form.Title(), "Firmware Update");
  EXPECT_EQ(form.ClientWidth(), 5415);
  EXPECT_EQ(form.ClientHeight(), clientHeight);
  // The sizes are compared first. The loop looks each expected control up by name, so without this
  // a control missing from the table would go unnoticed. The order of the table's rows does not
  // matter.
  ASSERT_EQ(form.Controls().size(), places.size());
  for (const Place& p : places) {
    const ui::Control* c = &form[form.Id(p.name)];
    EXPECT_EQ(std::tuple(c->left, c->top, c->width, c->height),
              std::tuple(p.left, p.top, p.width, p.height))
        << p.name;
    EXPECT_EQ(c->look.visible, p.visible) << p.name;
    EXPECT_EQ(c->look.enabled, p.enabled) << p.name;
    EXPECT_EQ(c->caption, p.caption) << p.name;
    // An empty font name in the table means that the control must have no font of its own. The
    // ASSERT keeps the two in step, so the lines after the continue can read the font without
    // checking again.
    ASSERT_EQ(c->font.has_value(), *p.font != '\0') << p.name;
    if (!c->font) continue;
    EXPECT_EQ(c->font->name, p.font) << p.name;
    EXPECT_EQ(c->font->points, 9.75) << p.name;
    EXPECT_EQ(c->font->bold, p.bold) << p.name;
    // The name is wrapped in a string_view because comparing two const char pointers with == would
    // compare addresses, not text. Arial goes with charset 204 and the other font with 0.
    EXPECT_EQ(c->font->charset, std::string_view(p.font) == "Arial" ? 204 : 0) << p.name;
  }
}

constexpr const char* kSans = "MS Sans Serif";

// These nine controls are the same in both windows, down to position and size. A change to the
// panel has to be made in both layouts, or one of the two layout tests fails.
const std::vector<Place> kPanel = {
    {"Frame1", 120, 0, 5175, 1695, true, false, "", "Arial", false},
    {"Label4", 120, 240, 1215, 285, true, true, "Manufacturer", kSans, false},
    {"Label5", 120, 600, 1215, 285, true, true, "Product", kSans, false},
    {"Label2", 120, 960, 1455, 285, true, true, "Version", kSans, false},
    {"Label3", 120, 1320, 1455, 285, true, true, "Serial Number", kSans, false},
    {"lblManuf", 1560, 240, 3540, 330, true, true, "", kSans, false},
    {"lblProduct", 1560, 600, 3540, 330, true, true, "", kSans, false},
    {"lblVersion", 1560, 960, 3540, 330, true, true, "", kSans, false},
    {"lblSerialNumber", 1560, 1320, 3480, 330, true, true, "", kSans, false}};

// The table is copied before the rows are added, so kPanel stays as it is for the other window.
// Nine shared rows and four of the window's own make the 13 controls that ExpectLayout counts.
std::vector<Place> With(std::vector<Place> extra) {
  std::vector<Place> all = kPanel;
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

TEST(Layout, ZuzevWindowMatchesItsTable) {
  ExpectLayout(
      zuzev::Layout(), 3285,
      With({{"Pic", 180, 1800, 5055, 75, true, true, "", "", false},
            {"Picture1", 120, 1740, 5175, 195, true, true, "", "", false},
            {"Command4", 1500, 2040, 2415, 495, true, true, "Upgrade Firmware", kSans, true},
            {"Command2", 120, 2700, 5175, 495, true, true, "2. Load Firmware", kSans, false}}));
}

TEST(Layout, OrvexWindowMatchesItsTable) {
  ExpectLayout(
      orvex::Layout(), 3015,
      With({{"Pic", 180, 1920, 5055, 75, true, true, "", "", false},
            {"Picture1", 120, 1860, 5175, 195, true, true, "", "", false},
            {"btnUpgradeFW", 900, 2280, 3615, 495, true, true, "Upgrade Firmware", kSans, false},
            {"Command2", 120, 2940, 5175, 495, false, true, "2. Load Firmware", kSans, false}}));
}

TEST(Layout, SharedDetailsOfBothWindows) {
  for (const ui::Form* form : {&zuzev::Layout(), &orvex::Layout()}) {
    const ui::Control* frame = &(*form)[form->Id("Frame1")];
    EXPECT_EQ(frame->font->name, "Arial");
    EXPECT_EQ(frame->font->charset, 204);
    const ui::Control* bar = &(*form)[form->Id("Pic")];
    EXPECT_EQ(bar->look.backColor, (ui::Rgb{128, 128, 255}));
    // A higher zOrder is nearer to the viewer. The bar lies within the rectangle of Picture1 in
    // both layouts, so with the order turned round the progress would be covered.
    EXPECT_GT(bar->look.zOrder, (*form)[form->Id("Picture1")].look.zOrder)
        << "the bar lies in front of its track";
    for (const char* value : {"lblManuf", "lblProduct", "lblVersion", "lblSerialNumber"}) {
      const ui::Control* label = &(*form)[form->Id(value)];
      EXPECT_TRUE(label->look.transparent) << value;
      EXPECT_EQ(label->look.foreColor, ui::TextColor::WindowText) << value;
      // The parent is dereferenced on the next line, so a label without one has to end the test
      // here.
      ASSERT_TRUE(label->parent.has_value()) << value;
      EXPECT_EQ((*form)[*label->parent].name, "Frame1") << value;
      EXPECT_EQ(label->font->name, "MS Sans Serif") << value;
      EXPECT_EQ(label->font->points, 9.75) << value;
    }
  }
}

// The packages put the maker's image beside each program under the name the build's settings
// give it, and name the program's desktop entry after its command: the program must read
// exactly that name and call its entry so.
TEST(Shipping, EachProgramReadsTheImageNameThePackagesGiveIt) {
  // The settings hold the image's name with a backslash in front, while the build's name has none,
  // so it is added before the comparison. Renaming the image in only one of the two places fails
  // this test.
  const std::string zuzevImage = std::string("\\") + UPDATER_ZUZEV_IMAGE_NAME;
  const std::string orvexImage = std::string("\\") + UPDATER_ORVEXUPDATE_IMAGE_NAME;
  EXPECT_EQ(zuzev::Settings().imageFileName, zuzevImage);
  EXPECT_EQ(orvex::Settings().imageFileName, orvexImage);
  EXPECT_EQ(zuzev::Identity().desktopId, UPDATER_ZUZEV_DESKTOP_ID);
  EXPECT_EQ(orvex::Identity().desktopId, UPDATER_ORVEXUPDATE_DESKTOP_ID);
}

// ---------------------------------------------------------------------------------------------
// Start-up and close, in the order the user meets them

TEST(Load, TheWindowIsOnScreenAndTheBarHiddenBeforeTheSearch) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    ProgramRun run(program, 80);
    run.Start();
    auto& t = run.timeline();
    const std::size_t search = Index(t, "HidD_GetHidGuid");
    ASSERT_NE(search, std::string::npos);
    // If loading never showed the window, Index would give npos, which is not less than the
    // search's index, so a missing event fails these checks too.
    EXPECT_LT(Index(t, "ui show"), search);
    EXPECT_LT(Index(t, "ui Pic.visible=0"), search);
    EXPECT_EQ(Index(t, "ui show"), 0u) << "shown first of all";
    EXPECT_GT(Index(t, "ui lblManuf.caption="), search) << "the panel after the search";
  }
}

TEST(Unload, ClosesTheFeatureHandleFirstAndNothingAfterwards) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    ProgramRun run(program, 80);
    run.Start();
    // Without an open device there would be no CloseHandle to put in order. The test therefore
    // makes sure first that loading has found one.
    ASSERT_TRUE(run.link().FeatureHandle.IsOpen());
    run.CloseNow();
    auto& t = run.timeline();
    const std::size_t closed = Index(t, "ui close");
    ASSERT_NE(closed, std::string::npos);
    std::vector<std::string> after;
    for (std::size_t i = closed + 1; i < t.Events().size(); ++i)
      after.push_back(t.Events()[i].what);
    // The list is complete from the close to the end of the run: feature handle, second handle,
    // then the window's destruction. The handle numbers alone do not tell which is which, so the
    // line after this checks that h1 was not opened overlapped.
    EXPECT_THAT(after, ElementsAre("CloseHandle(h1) -> 1", "CloseHandle(h2) -> 1", "ui destroy"));
    EXPECT_FALSE(run.hid().Handles()[0].overlapped) << "h1 is the feature handle";
    run.ExpectCleanEnd();
  }
}

// ---------------------------------------------------------------------------------------------
// What the panel does while the device restarts

TEST(OrvexUpdate, TheFirstSearchAfterTheEntryReportRefreshesNoPanelAndLetsNoEventThrough) {
  // The restart takes 50 ms and the first search comes after a sleep of 100 ms, so the device is
  // already back and the program goes straight on to the pause without a further wait.
  ProgramRun run(Program::OrvexUpdate, 80, [](auto& c) { c.restartToBootloaderMs = 50; });
  run.Start();
  run.Click("btnUpgradeFW");
  auto& t = run.timeline();
  const std::size_t entry = Index(t, "HidD_SetFeature(h1, len=65, id=0x08)");
  const std::size_t pause = Index(t, "Sleep(1000)", entry);
  ASSERT_NE(pause, std::string::npos);
  // The four events after the entry report are two CloseHandle calls, the sleep and this GUID
  // query. A panel refresh or an event pass slipped in between would move it to a later index.
  ASSERT_EQ(Index(t, "HidD_GetHidGuid", entry), entry + 4) << "the device is back at once";
  for (const char* refresh : {"HidD_GetManufacturerString", "ui lbl", "ui events"})
    EXPECT_GT(Index(t, refresh, entry), pause) << refresh << " before the pause";
  run.ExpectCleanEnd();
}

TEST(Zuzev, TheFrozenWaitRefreshesNoPanel) {
  ProgramRun run(Program::Zuzev, 80);
  run.Start();
  run.Click("Command4");
  auto& t = run.timeline();
  const std::size_t entry = Index(t, "HidD_SetFeature(h1, len=65, id=0x08)");
  // The search starts one event after the entry report, which has the same prefix, so the result
  // is the first record and the two indexes enclose the whole wait.
  const std::size_t firstRecord = Index(t, "HidD_SetFeature(h", entry + 1);
  ASSERT_NE(firstRecord, std::string::npos);
  for (const char* refresh : {"HidD_GetManufacturerString", "ui lbl", "ui events"})
    EXPECT_GT(Index(t, refresh, entry), firstRecord) << refresh << " during the wait";
  run.ExpectCleanEnd();
}

// The single pass waits without limit for a device that never comes back, as designed; the
// test's watchdog stops such a run within moments and says where it stood.
TEST(Zuzev, AWaitThatNeverEndsIsStoppedByTheWatchdog) {
  ProgramRun run(Program::Zuzev, 80, [](auto& c) { c.staysAwayAfterEntry = true; });
  run.Start();
  try {
    run.Click("Command4");
    // Reaching this line means that Click returned, although the device stays away after the entry
    // report and the wait has no limit. The expected way out is the exception, whose text must
    // show the caption the window stood at.
    ADD_FAILURE() << "the wait ended without its device";
  } catch (const sim::RunawayRun& stop) {
    EXPECT_THAT(stop.what(), testing::HasSubstr("Command4.caption=\"Please wait...\""));
  }
}

// ---------------------------------------------------------------------------------------------
// Where a message appears

TEST(NoDevice, LoadFirmwareWithABadImageSaysNothingAndCreatesNothing) {
  ProgramRun run(Program::Zuzev, 80, [](auto& c) { c.appearAtMs = 1u << 30; });
  std::filesystem::remove(run.Image());
  run.Start();
  run.Click("Command2");
  EXPECT_EQ(run.window().Caption("Command2"), "2. Load Firmware");
  EXPECT_EQ(run.window().Caption("Command4"), "Upgrade Firmware");
  // Opening the image in a mode that creates files would leave an empty one behind. The file was
  // removed before the start, so its absence now shows that the click made none.
  EXPECT_FALSE(std::filesystem::exists(run.Image())) << "no image is created without a device";
  run.CloseNow();
  run.ExpectCleanEnd();
}

// "2. Load Firmware" on an application whose reports cannot carry a record: the reason goes
// on that button; "Upgrade Firmware" keeps its word and still works, since the bootloader
// takes longer reports.
TEST(Zuzev, LoadFirmwareSaysWhyOnItsOwnButtonAndUpgradeStillWorks) {
  // At 40 bytes the application's report is one short of the 41 a record needs, but long enough
  // for the entry report. That is why the direct load is refused while the upgrade, which sends
  // its records to the bootloader, completes.
  ProgramRun run(Program::Zuzev, 200, [](auto& c) { c.application.featureReportLength = 40; });
  run.Start();
  run.Click("Command2");
  EXPECT_EQ(run.window().Caption("Command2"), "Device not supported");
  EXPECT_EQ(run.window().Caption("Command4"), "Upgrade Firmware");
  EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 0u);
  run.Click("Command4");
  EXPECT_EQ(run.device->AcceptedRecords().size(), 5u);
  EXPECT_FALSE(run.window().IsOpen());
  run.ExpectCleanEnd();
}

// ---------------------------------------------------------------------------------------------
// Every rejected record, first to last, ends the attempt, and the next one starts over

class OrvexRejects : public testing::TestWithParam<std::size_t> {};

TEST_P(OrvexRejects, TheNextAttemptStartsAtRecordZeroAndCompletes) {
  const std::size_t rejected = GetParam();
  ProgramRun run(Program::OrvexUpdate, 200, [&](auto& c) {
    c.restartToBootloaderMs = 300;
    // The number counts data reports from 1 over the whole run. Only the first attempt can meet
    // it, since the second attempt's reports carry higher numbers.
    c.rejectDataReports = {rejected};
  });
  run.Start();
  run.Click("btnUpgradeFW");
  std::vector<std::uint8_t> firstBytes;
  for (const auto& r : run.device->Received())
    if (r.mode == sim::DeviceMode::Bootloader) firstBytes.push_back(r.bytes.at(1));
  std::vector<std::uint8_t> expected;
  // The first loop is the broken attempt, which includes the rejected record itself, and the
  // second is the full one. With 3 rejected the device sees records 0, 1, 2 and then 0 to 4, which
  // makes 8 reports; with 5 rejected it sees 10.
  for (std::size_t n = 0; n < rejected; ++n) expected.push_back(ImageByte(40 * n));
  for (std::size_t n = 0; n < 5; ++n) expected.push_back(ImageByte(40 * n));
  EXPECT_EQ(firstBytes, expected);
  EXPECT_EQ(run.timeline().Count("ui btnUpgradeFW.caption=\"Updating firmware...\""), 2u);
  EXPECT_EQ(run.device->RestartsIntoApplication(), 1u);
  EXPECT_FALSE(run.window().IsOpen());
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Records, OrvexRejects, testing::Values(1, 3, 5), [](const auto& param) {
  return param.param == 1   ? std::string("First")
         : param.param == 5 ? std::string("Last")
                            : "Record" + std::to_string(param.param);
});

// ---------------------------------------------------------------------------------------------
// The device gets the image as it was at the click, whatever happens to the file

enum class Moment { AfterTheEntryReport, MidStream, BetweenAttempts };

struct FileChange {
  const char* what;
  std::function<void(const std::filesystem::path&)> apply;
};

// The cases change the content, the length or the file behind the name. A program that read the
// image again later would get other bytes, fewer or more of them, or no file at all, and each of
// these would show in the records.
const FileChange kFileChanges[] = {
    {"RewrittenInPlace",
     [](const auto& p) { std::ofstream(p, std::ios::binary) << std::string(200, '\x5A'); }},
    {"Truncated", [](const auto& p) { std::filesystem::resize_file(p, 40); }},
    {"Grown", [](const auto& p) { std::filesystem::resize_file(p, 400000); }},
    {"RenamedOver",
     [](const auto& p) {
       // The new file is made in the image's own folder, so both are on one file system, as a
       // rename needs. The rename puts another file behind the name, while a handle still open on
       // the old one would go on seeing the old content.
       const auto other = p.parent_path() / "new.bin";
       std::ofstream(other, std::ios::binary) << std::string(120, '\x33');
       std::filesystem::rename(other, p);
     }},
    {"Deleted", [](const auto& p) { std::filesystem::remove(p); }},
    {"Emptied", [](const auto& p) { std::ofstream(p, std::ios::trunc); }},
};

class ImageChangedDuringTheRun
    : public testing::TestWithParam<std::tuple<Program, Moment, FileChange>> {};

TEST_P(ImageChangedDuringTheRun, TheDeviceGetsExactlyTheSnapshot) {
  const auto& [program, moment, change] = GetParam();
  ProgramRun run(program, 200, [&](auto& c) {
    c.restartToBootloaderMs = 300;
    // A pause between attempts exists only if an attempt fails, so the third report is rejected
    // for this moment.
    if (moment == Moment::BetweenAttempts) c.rejectDataReports = {3};
  });
  run.Start();
  bool changed = false;
  const auto changeOnce = [&] {
    // The hooks below run at every sleep or every event pass. Without this guard the change would
    // be applied again and again, and a later round could work on a file that is no longer there.
    if (changed) return;
    changed = true;
    change.apply(run.Image());
  };
  if (moment == Moment::AfterTheEntryReport) {
    // The hook is set after loading, and the first sleep after the click follows the entry report
    // in both programs. The file thus changes before any record has been sent.
    run.hid().SetSleeper([&](hid::DWORD) { changeOnce(); });
  } else {
    // With 2 reports received the stream is under way. With 3 the rejected one has just ended the
    // first attempt, and the change falls before the second. The comparison is "at least", because
    // more than one report may arrive between two passes.
    const std::size_t after = moment == Moment::MidStream ? 2 : 3;
    // The threshold is captured by value, because it is a local of this block and gone by the time
    // the click runs the hook. Everything captured by reference belongs to the test body and
    // outlives the click.
    run.window().OnEventPass([&, after](sim::HeadlessWindow&, int) {
      if (run.device->DataReportsReceived() >= after) changeOnce();
    });
  }
  run.Click(run.Upgrade());
  ASSERT_TRUE(changed) << "the file was never changed";

  // Every report that reached the bootloader carries the snapshot's record, in order, and the
  // last attempt sent all of it.
  std::vector<std::vector<std::uint8_t>> records;
  for (const auto& r : run.device->Received())
    if (r.mode == sim::DeviceMode::Bootloader)
      records.emplace_back(r.bytes.begin() + 1, r.bytes.begin() + 41);
  ASSERT_GE(records.size(), 5u);
  std::size_t k = 0;
  for (const auto& record : records) {
    // A record that begins like record 0 is taken as the start of an attempt. This works as long
    // as the first bytes of records 1 to 4 differ from ImageByte(0). With the third report
    // rejected, k runs 0, 1, 2, starts again at 0 and ends at 5.
    if (record[0] == ImageByte(0)) k = 0;  // an attempt starts over
    for (std::size_t b = 0; b < 40; ++b) ASSERT_EQ(record[b], ImageByte(40 * k + b)) << k;
    ++k;
  }
  EXPECT_EQ(k, 5u) << "the last attempt ends with the last record";
  EXPECT_FALSE(run.window().IsOpen()) << "a whole update, and so an ordinary end";
  if (program == Program::OrvexUpdate) {
    EXPECT_EQ(run.device->RestartsIntoApplication(), 1u);
  }
  run.ExpectCleanEnd();
}

std::string ChangeCaseName(
    const testing::TestParamInfo<std::tuple<Program, Moment, FileChange>>& info) {
  const auto& [program, moment, change] = info.param;
  const char* when = moment == Moment::AfterTheEntryReport ? "AfterTheEntryReport"
                     : moment == Moment::MidStream         ? "MidStream"
                                                           : "BetweenAttempts";
  return std::string(program == Program::Zuzev ? "Zuzev" : "Orvex") + when + change.what;
}

// Two programs, two moments and six changes make 24 tests that hold for both programs.
INSTANTIATE_TEST_SUITE_P(Files, ImageChangedDuringTheRun,
                         testing::Combine(testing::Values(Program::Zuzev, Program::OrvexUpdate),
                                          testing::Values(Moment::AfterTheEntryReport,
                                                          Moment::MidStream),
                                          testing::ValuesIn(kFileChanges)),
                         ChangeCaseName);

// The moment between attempts is a suite of its own because Combine builds every pairing, and
// Zuzev makes a single pass with no second attempt. This adds six tests for OrvexUpdate.
INSTANTIATE_TEST_SUITE_P(Attempts, ImageChangedDuringTheRun,
                         testing::Combine(testing::Values(Program::OrvexUpdate),
                                          testing::Values(Moment::BetweenAttempts),
                                          testing::ValuesIn(kFileChanges)),
                         ChangeCaseName);

// ---------------------------------------------------------------------------------------------
// One failed call is not a device that cannot be updated

struct TransientFault {
  const char* what;
  sim::Call call;
  int times;
  // When the call fails, given the run: most are aimed at the search that comes just before
  // an attempt, after the six-second pause, so that only the retry can heal them.
  std::function<bool(ProgramRun&)> when;
};

// The count stays at 6 from the last sleep of the first pause until a second attempt begins its
// own, which takes it to 7 or more. A fault that has not struck by then can no longer do so, and
// the test reports it as pending.
bool AfterThePause(ProgramRun& run) { return run.timeline().Count("Sleep(1000)") == 6; }

class OrvexTransientFault : public testing::TestWithParam<TransientFault> {};

TEST_P(OrvexTransientFault, IsRetriedAndTheUpdateCompletes) {
  const TransientFault& fault = GetParam();
  ProgramRun run(Program::OrvexUpdate, 200, [](auto& c) { c.restartToBootloaderMs = 300; });
  run.Start();
  // Each FailOnce spoils one call, so a fault that has to strike twice is registered twice with
  // the same condition.
  for (int i = 0; i < fault.times; ++i)
    run.hid().FailOnce(fault.call, [&run, &fault] { return fault.when(run); });
  run.Click("btnUpgradeFW");
  EXPECT_EQ(run.hid().PendingFailures(), 0u) << "the fault never struck";
  // A retry may send the image again, so the accepted records can be more than 5, but they must
  // add up to whole images. Together with the single restart below, this rules out a torn one.
  EXPECT_EQ(run.device->AcceptedRecords().size() % 5, 0u);
  EXPECT_GE(run.device->AcceptedRecords().size(), 5u);
  EXPECT_EQ(run.device->RestartsIntoApplication(), 1u) << "a whole image arrived";
  EXPECT_FALSE(run.window().IsOpen());
  EXPECT_NE(run.window().Caption("btnUpgradeFW"), "Device not supported");
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OrvexTransientFault,
    testing::Values(
        TransientFault{"CapsReadOnce", sim::Call::GetCaps, 1, AfterThePause},
        TransientFault{"CapsReadTwiceFailsTheAttempt", sim::Call::GetCaps, 2, AfterThePause},
        TransientFault{"PreparsedDataTwice", sim::Call::GetPreparsedData, 2, AfterThePause},
        TransientFault{"CapsOnTheFirstSearchInTheBootloader", sim::Call::GetCaps, 1,
                       [](ProgramRun& r) {
                         // This holds from the moment the device has come back as a bootloader, so
                         // the fault meets the first search that finds it there, before the
                         // six-second pause.
                         return r.device->ModeAt(r.timeline().Now()) == sim::DeviceMode::Bootloader;
                       }},
        TransientFault{"Probe", sim::Call::ManufacturerString, 1,
                       [](ProgramRun& r) { return r.timeline().Count("ui Pic.visible=1") == 1; }},
        TransientFault{"OverlappedOpen", sim::Call::CreateFileOverlapped, 1, AfterThePause}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(Zuzev, CapsThatFailOnceAfterTheRestartAreAskedForAgain) {
  ProgramRun run(Program::Zuzev, 200);
  run.Start();
  run.hid().FailOnce(sim::Call::GetCaps, [&run] {
    return run.device->ModeAt(run.timeline().Now()) == sim::DeviceMode::Bootloader;
  });
  run.Click("Command4");
  // Exactly one failed read shows that the fault struck and that it did not repeat. The 5 records
  // then show that the program asked again and got the real report length.
  EXPECT_EQ(run.timeline().Count("HidP_GetCaps -> invalid"), 1u);
  EXPECT_EQ(run.device->AcceptedRecords().size(), 5u);
  EXPECT_FALSE(run.window().IsOpen());
  run.ExpectCleanEnd();
}

TEST(DeviceCannotBeUpdated, CapsThatCannotBeReadAtAllSayTheDeviceIsNotAnswering) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    ProgramRun run(program, 80, [](auto& c) { c.application.faults.capsFail = true; });
    run.Start();
    run.Click(run.Upgrade());
    EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 0u);
    // A device whose caps cannot be read gets a different message from one whose reports are too
    // short: here the length is unknown, not unsuitable. The button stays enabled, so the user can
    // try again.
    EXPECT_EQ(run.window().Caption(run.Upgrade()), "Device not answering");
    EXPECT_TRUE(run.window().IsEnabled(run.Upgrade()));
    run.CloseNow();
    run.ExpectCleanEnd();
  }
}

// ---------------------------------------------------------------------------------------------
// What real Windows shows and Wine hides, as the programs meet it today

// A device with two top-level collections under the same IDs: Windows lists them as two
// interfaces, the first without feature reports. The search takes the first accepted one,
// whose report length is 0, so no update can start or go on; the device is never sent a
// report, and when this happens in the bootloader it is left there.
struct TwoCollectionsCase {
  const char* what;
  Program program;
  sim::DeviceMode splitIn;
  bool load;  // "2. Load Firmware" with the device already in its bootloader
  sim::DeviceMode leftIn;
  // The button stays enabled where the click was refused before anything was sent. It is left
  // disabled in the two upgrade cases that fail in the bootloader, after the entry report has
  // already gone out.
  bool buttonEnabled;
};

class TwoCollections : public testing::TestWithParam<TwoCollectionsCase> {};

TEST_P(TwoCollections, TheFirstCollectionIsTakenAndTheButtonSaysDeviceNotSupported) {
  const TwoCollectionsCase& c = GetParam();
  ProgramRun run(c.program, 200,
                 [&](auto& config) {
                   config.restartToBootloaderMs = 300;
                   if (c.load) config.startMode = sim::DeviceMode::Bootloader;
                 },
                 {c.splitIn});
  run.Start();
  const std::string clicked = c.load ? "Command2" : run.Upgrade();
  run.Click(clicked);
  EXPECT_TRUE(run.link().DevicePath.ends_with("&col01")) << run.link().DevicePath;
  // The collection that was found has no feature reports, so its length reads as 0, which can
  // carry neither an entry report nor a record.
  EXPECT_EQ(run.link().FeatureReportLength(), 0);
  EXPECT_EQ(run.window().Caption(clicked), "Device not supported");
  EXPECT_EQ(run.window().IsEnabled(clicked), c.buttonEnabled);
  EXPECT_TRUE(run.window().IsOpen());
  EXPECT_EQ(run.device->DataReportsReceived(), 0u);
  EXPECT_TRUE(run.firstCollection->Reports().empty()) << "nothing is sent to the collection";
  // The expected value is a bool that compares as 1 or 0. One entry report is expected only where
  // the program itself moved the device into its bootloader; with "2. Load Firmware" the device
  // started there, and in the application cases nothing was sent.
  EXPECT_EQ(run.device->EntryReportsAccepted(), c.leftIn == sim::DeviceMode::Bootloader && !c.load);
  EXPECT_EQ(run.device->ModeAt(run.timeline().Now()), c.leftIn);
  run.CloseNow();
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TwoCollections,
    testing::Values(
        TwoCollectionsCase{"ZuzevApplication", Program::Zuzev, sim::DeviceMode::Application, false,
                           sim::DeviceMode::Application, true},
        TwoCollectionsCase{"ZuzevBootloader", Program::Zuzev, sim::DeviceMode::Bootloader, false,
                           sim::DeviceMode::Bootloader, false},
        TwoCollectionsCase{"ZuzevLoadFirmware", Program::Zuzev, sim::DeviceMode::Bootloader, true,
                           sim::DeviceMode::Bootloader, true},
        TwoCollectionsCase{"OrvexApplication", Program::OrvexUpdate, sim::DeviceMode::Application,
                           false, sim::DeviceMode::Application, true},
        TwoCollectionsCase{"OrvexBootloader", Program::OrvexUpdate, sim::DeviceMode::Bootloader,
                           false, sim::DeviceMode::Bootloader, false}),
    [](const auto& param) { return std::string(param.param.what); });

// A bootloader without a manufacturer string: the query fails. The panel then shows neither
// manufacturer nor version. Zuzev never asks the bootloader during an update and completes.
TEST(NoManufacturerString, ZuzevUpdatesABootloaderWithoutOne) {
  // The first round goes through the entry report and meets the faulty bootloader after the
  // restart. The second starts in it, so the empty panel fields can be checked right after
  // loading.
  for (bool load : {false, true}) {
    ProgramRun run(Program::Zuzev, 200, [&](auto& c) {
      c.bootloader.faults.manufacturerFails = true;
      if (load) c.startMode = sim::DeviceMode::Bootloader;
    });
    run.Start();
    if (load) {
      EXPECT_EQ(run.window().Caption("lblManuf"), "");
      EXPECT_EQ(run.window().Caption("lblVersion"), "") << "the version goes with the maker";
      EXPECT_EQ(run.window().Caption("lblProduct"), " Keypad Bootloader");
      EXPECT_EQ(run.window().Caption("lblSerialNumber"), " SD-0042-7781");
    }
    run.Click(load ? "Command2" : "Command4");
    EXPECT_EQ(run.device->AcceptedRecords().size(), 5u) << (load ? "load" : "upgrade");
    EXPECT_FALSE(run.window().IsOpen());
    run.ExpectCleanEnd();
  }
}

// OrvexUpdate probes the device with that query before each attempt and takes its failure
// for a device that may answer next time: it tries again without end, the button at
// "Switching to bootloader...", the bar shown empty, no record ever sent. Only closing the
// window ends it, cleanly.
TEST(NoManufacturerString, OrvexUpdateProbesABootloaderWithoutOneUntilTheWindowIsClosed) {
  ProgramRun run(Program::OrvexUpdate, 200, [](auto& c) {
    c.restartToBootloaderMs = 300;
    c.bootloader.faults.manufacturerFails = true;
  });
  run.Start();
  constexpr std::size_t kProbes = 50;
  std::size_t attempts = 0;
  run.CloseAt([&] {
    // The bar is made visible once at the start of each attempt, so this event counts the
    // attempts. The variable lives outside the hook, so the count at the close can still be
    // checked after the click has returned.
    attempts = run.timeline().Count("ui Pic.visible=1");
    return attempts == kProbes;
  });
  run.Click("btnUpgradeFW");
  EXPECT_EQ(attempts, kProbes) << "one probe for each attempt, and more to come";
  // The single caption shows that no attempt got as far as the stream, which would have changed it
  // to "Updating firmware...".
  EXPECT_THAT(run.Captions(),
              ElementsAre("ui btnUpgradeFW.caption=\"Switching to bootloader...\""));
  EXPECT_FALSE(run.window().IsEnabled("btnUpgradeFW"));
  EXPECT_TRUE(run.window().IsVisible("Pic"));
  // The bar is visible but has no width, since the width grows with the records sent and there
  // were none.
  EXPECT_EQ(run.window().WidthTwips("Pic"), 0);
  EXPECT_EQ(run.window().Caption("lblManuf"), "");
  EXPECT_EQ(run.window().Caption("lblProduct"), " Dial Bootloader");
  EXPECT_EQ(run.device->DataReportsReceived(), 0u);
  EXPECT_EQ(run.device->ModeAt(run.timeline().Now()), sim::DeviceMode::Bootloader);
  run.ExpectQuietAfterClose();
  run.ExpectCleanEnd();
}

// After an interrupted update the device waits in its bootloader; OrvexUpdate started again
// finds it there, and "Upgrade Firmware" sends the whole image (the README tells the user so).
TEST(InterruptedUpdate, OrvexUpdateStartedAgainFinishesFromTheBootloader) {
  ProgramRun run(Program::OrvexUpdate, 200,
                 [](auto& c) { c.startMode = sim::DeviceMode::Bootloader; });
  run.Start();
  EXPECT_EQ(run.window().Caption("lblProduct"), " Dial Bootloader");
  run.Click("btnUpgradeFW");
  // The device was in its bootloader from the start, so it has no entry report to accept, and the
  // records alone complete the update.
  EXPECT_EQ(run.device->EntryReportsAccepted(), 0u);
  EXPECT_EQ(run.device->AcceptedRecords().size(), 5u);
  EXPECT_EQ(run.device->RestartsIntoApplication(), 1u);
  EXPECT_FALSE(run.window().IsOpen());
  run.ExpectCleanEnd();
}

// ---------------------------------------------------------------------------------------------
// The run guard keeps the window busy: the session cannot end under an update, and a move or
// menu loop of the window never holds the stream up.

struct BusyCase {
  const char* name;
  Program program;
  const char* button;
  std::size_t imageBytes;
  std::function<void(ProgramRun&)> arrange;
  std::size_t records;  // data reports the run sends
  // This is the last member and has a default, so the cases that start in the application can
  // leave it out of their braces.
  bool startsInBootloader = false;
};

// GoogleTest finds this function through the type's namespace and prints the case's name with a
// failure. Without it the struct would be printed as raw bytes.
void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }

class RunGuard : public testing::TestWithParam<BusyCase> {};

TEST_P(RunGuard, KeepsTheWindowBusyFromBeforeTheFirstReportToAfterTheLast) {
  const BusyCase& c = GetParam();
  ProgramRun run(c.program, c.imageBytes, [&c](auto& config) {
    config.restartToBootloaderMs = 700;
    config.restartToApplicationMs = 300;
    if (c.startsInBootloader) config.startMode = sim::DeviceMode::Bootloader;
  });
  run.Start();
  c.arrange(run);
  auto& t = run.timeline();
  const std::size_t clicked = t.Events().size();
  EXPECT_EQ(Index(t, "ui busy"), std::string::npos) << "not busy before the click";
  run.Click(c.button);
  // Runs that end without closing the window, such as the one with too short an image, are closed
  // here, so that the clean-end check at the bottom sees every handle released.
  if (run.window().IsOpen()) run.CloseNow();

  // Both events must occur exactly once. A click during the run must not start a second busy
  // period, and a run that sends nothing still has to go busy and come back.
  EXPECT_EQ(t.Count("ui busy"), 1u) << "one run, whatever was clicked meanwhile";
  EXPECT_EQ(t.Count("ui idle"), 1u);
  const std::size_t busy = Index(t, "ui busy", clicked);
  const std::size_t idle = Index(t, "ui idle", clicked);
  ASSERT_NE(busy, std::string::npos);
  ASSERT_NE(idle, std::string::npos);
  EXPECT_EQ(t.Events()[busy].what, "ui busy \"" + std::string(update_protocol::kBusyReason) + "\"");
  EXPECT_NE(std::string(update_protocol::kBusyReason).find("firmware update is in progress"),
            std::string::npos);
  // Every report, sleep and pass over events of the run lies between the two.
  for (std::size_t i = clicked; i < t.Events().size(); ++i) {
    // Only events after the click are looked at, because loading happens before the guard. The
    // handles closed with the window are logged after it as well, so CloseHandle is not among the
    // checked prefixes.
    const std::string& what = t.Events()[i].what;
    if (what.starts_with("HidD_SetFeature") || what.starts_with("Sleep") ||
        what.starts_with("ui events")) {
      EXPECT_GT(i, busy) << what;
      EXPECT_LT(i, idle) << what;
    }
  }
  EXPECT_EQ(run.device->DataReportsReceived(), c.records);
  EXPECT_FALSE(run.window().IsBusy());
  run.ExpectCleanEnd();
}

// The last number of each case is the data reports expected: 200 bytes give 5. A close at pass 3
// stops the 400-byte image after 3 of its 10 records, 20 bytes give none, and a close during the
// pause comes before the first record.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunGuard,
    testing::Values(
        BusyCase{"ZuzevUpgrade", Program::Zuzev, "Command4", 200,
                 [](ProgramRun& r) {
                   r.window().OnEventPass([](sim::HeadlessWindow& w, int pass) {
                     if (pass == 2) w.PostClick("Command2");
                   });
                 },
                 5},
        BusyCase{"ZuzevLoadFirmware", Program::Zuzev, "Command2", 200, [](ProgramRun&) {}, 5, true},
        BusyCase{"ZuzevClosedMidTransfer", Program::Zuzev, "Command4", 400,
                 [](ProgramRun& r) { r.CloseAtPass(3); }, 3},
        BusyCase{"ZuzevEmptyImage", Program::Zuzev, "Command4", 20, [](ProgramRun&) {}, 0},
        BusyCase{"OrvexUpgrade", Program::OrvexUpdate, "btnUpgradeFW", 200,
                 [](ProgramRun& r) {
                   r.window().OnEventPass([](sim::HeadlessWindow& w, int pass) {
                     if (pass == 9) w.PostClick("btnUpgradeFW");
                   });
                 },
                 5},
        BusyCase{"OrvexClosedWhileSettling", Program::OrvexUpdate, "btnUpgradeFW", 200,
                 [](ProgramRun& r) { r.CloseAtPass(4); }, 0}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
