// The demo backend set: the real Qt window on the simulated device, so the programs can be
// watched at work with no device attached. The simulated device keeps a real one's pace:
// every Sleep and every report takes its time on the wall clock as well as on the device's.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "device_link/forwarding_hid_api.h"
#include "simulator/device_model.h"
#include "simulator/simulated_platform.h"
#include "simulator/timeline.h"
#include "simulator/virtual_hid.h"
#include "updater_common/linux_qt_platform.h"
#include "updater_common/platform.h"

namespace updater {
namespace {

constexpr hid::DWORD kReportCostMs = 1;

void SleepForReal(hid::DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The simulator's clock and its HID platform, made before the calls are passed on to them.
struct DemoWorld {
  sim::Timeline timeline;
  sim::VirtualHid hid{timeline};
};

// Owns the simulated device and passes every call through, each report taking its time.
class DemoHid final : private DemoWorld, public hid::ForwardingHidApi {
 public:
  explicit DemoHid(sim::Program program) : ForwardingHidApi(hid) {
    timeline.SetRecording(false);  // a long demo stays flat in memory
    hid.SetSleeper(SleepForReal);
    hid.SetFeatureReportCostMs(kReportCostMs);
    sim::UpdatableDeviceConfig config = sim::ServedDeviceConfig(program);
    // After the whole sample image the bootloader restarts into the application.
    config.recordsPerImage = UPDATER_DEMO_IMAGE_RECORDS;
    config.keepReports = false;
    hid.Add(std::make_shared<sim::UpdatableDevice>(std::move(config)));
  }

  hid::Result HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                              hid::ULONG reportBufferLength) override {
    const hid::Result result =
        ForwardingHidApi::HidD_SetFeature(device, reportBuffer, reportBufferLength);
    SleepForReal(kReportCostMs);
    return result;
  }
};

// The Qt window, saying on standard output when the load step is over and the window's loop
// is about to run, so that a script driving the demo waits for that rather than for a time.
class AnnouncingWindow final : public ui::Window {
 public:
  explicit AnnouncingWindow(std::unique_ptr<ui::Window> window) : window_(std::move(window)) {}

  const ui::Form& Layout() const override { return window_->Layout(); }
  void SetHandlers(ui::WindowHandlers handlers) override {
    window_->SetHandlers(std::move(handlers));
  }
  void Show() override { window_->Show(); }
  void Close() override { window_->Close(); }
  bool IsOpen() const override { return window_->IsOpen(); }
  void ProcessPendingEvents() override { window_->ProcessPendingEvents(); }
  void RunUntilClosed() override {
    std::puts("demo: the window has loaded");
    std::fflush(stdout);
    window_->RunUntilClosed();
  }
  void SetCaption(ui::ControlId control, std::string_view text) override {
    window_->SetCaption(control, text);
  }
  std::string Caption(ui::ControlId control) const override { return window_->Caption(control); }
  void SetEnabled(ui::ControlId control, bool enabled) override {
    window_->SetEnabled(control, enabled);
  }
  bool IsEnabled(ui::ControlId control) const override { return window_->IsEnabled(control); }
  void SetVisible(ui::ControlId control, bool visible) override {
    window_->SetVisible(control, visible);
  }
  bool IsVisible(ui::ControlId control) const override { return window_->IsVisible(control); }
  float WidthTwips(ui::ControlId control) const override { return window_->WidthTwips(control); }
  void SetWidthTwips(ui::ControlId control, float twips) override {
    window_->SetWidthTwips(control, twips);
  }
  void RepaintNow(ui::ControlId control) override { window_->RepaintNow(control); }
  void BeginBusy(std::string_view reason) override { window_->BeginBusy(reason); }
  void EndBusy() override { window_->EndBusy(); }

 private:
  std::unique_ptr<ui::Window> window_;
};

sim::Program ProgramNamed(std::string_view name) {
  return name == "Zuzev" ? sim::Program::Zuzev : sim::Program::OrvexUpdate;
}

}  // namespace

Platform MakePlatform(const ui::Form& form, const ProgramIdentity& program) {
  Platform platform =
      QtPlatform(std::make_unique<DemoHid>(ProgramNamed(program.name)), form, program);
  platform.window = std::make_unique<AnnouncingWindow>(std::move(platform.window));
  return platform;
}

}  // namespace updater
