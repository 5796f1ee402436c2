// The demo backend set: the real Qt window on the simulated device, so the programs can be
// watched at work with no device attached. The simulated device keeps a real one's pace:
// every Sleep and every report takes its time on the wall clock as well as on the device's.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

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

// Owns the simulator's clock and its HID platform, and passes every call through.
class DemoHid final : public hid::HidApi {
 public:
  explicit DemoHid(sim::Program program) {
    timeline_.SetRecording(false);  // a long demo stays flat in memory
    hid_.SetSleeper(SleepForReal);
    hid_.SetFeatureReportCostMs(kReportCostMs);
    sim::UpdatableDeviceConfig config = sim::ServedDeviceConfig(program);
    // After the whole sample image the bootloader restarts into the application.
    config.recordsPerImage = UPDATER_DEMO_IMAGE_RECORDS;
    config.keepReports = false;
    hid_.Add(std::make_shared<sim::UpdatableDevice>(std::move(config)));
  }

  void HidD_GetHidGuid(hid::GUID* hidGuid) override { hid_.HidD_GetHidGuid(hidGuid); }
  hid::HDEVINFO SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                     hid::HWND parent, hid::DWORD flags) override {
    return hid_.SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
  }
  hid::Result SetupDiEnumDeviceInterfaces(hid::HDEVINFO set, void* deviceInfoData,
                                          const hid::GUID* interfaceClassGuid,
                                          hid::DWORD memberIndex,
                                          hid::SP_DEVICE_INTERFACE_DATA* interfaceData) override {
    return hid_.SetupDiEnumDeviceInterfaces(set, deviceInfoData, interfaceClassGuid, memberIndex,
                                            interfaceData);
  }
  hid::Result SetupDiGetDeviceInterfaceDetailA(hid::HDEVINFO set,
                                               hid::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                               hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                               hid::DWORD detailSize, hid::DWORD* requiredSize,
                                               void* deviceInfoData) override {
    return hid_.SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, detailSize,
                                                 requiredSize, deviceInfoData);
  }
  hid::Result SetupDiDestroyDeviceInfoList(hid::HDEVINFO set) override {
    return hid_.SetupDiDestroyDeviceInfoList(set);
  }
  hid::HANDLE CreateFileA(const char* fileName, hid::DWORD desiredAccess, hid::DWORD shareMode,
                          hid::SECURITY_ATTRIBUTES* securityAttributes,
                          hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                          hid::HANDLE templateFile) override {
    return hid_.CreateFileA(fileName, desiredAccess, shareMode, securityAttributes,
                            creationDisposition, flagsAndAttributes, templateFile);
  }
  hid::Result HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) override {
    return hid_.HidD_GetAttributes(device, attributes);
  }
  hid::Result HidD_GetPreparsedData(hid::HANDLE device,
                                    hid::PHIDP_PREPARSED_DATA* preparsedData) override {
    return hid_.HidD_GetPreparsedData(device, preparsedData);
  }
  hid::NTSTATUS HidP_GetCaps(hid::PHIDP_PREPARSED_DATA preparsedData,
                             hid::HIDP_CAPS* capabilities) override {
    return hid_.HidP_GetCaps(preparsedData, capabilities);
  }
  hid::Result HidD_FreePreparsedData(hid::PHIDP_PREPARSED_DATA preparsedData) override {
    return hid_.HidD_FreePreparsedData(preparsedData);
  }
  hid::Result HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                              hid::ULONG reportBufferLength) override {
    const hid::Result result = hid_.HidD_SetFeature(device, reportBuffer, reportBufferLength);
    SleepForReal(kReportCostMs);
    return result;
  }
  hid::Result HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override {
    return hid_.HidD_GetManufacturerString(device, buffer, bufferLength);
  }
  hid::Result HidD_GetProductString(hid::HANDLE device, void* buffer,
                                    hid::ULONG bufferLength) override {
    return hid_.HidD_GetProductString(device, buffer, bufferLength);
  }
  hid::Result HidD_GetSerialNumberString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override {
    return hid_.HidD_GetSerialNumberString(device, buffer, bufferLength);
  }
  hid::Result CloseHandle(hid::HANDLE object) override { return hid_.CloseHandle(object); }
  void Sleep(hid::DWORD milliseconds) override { hid_.Sleep(milliseconds); }

 private:
  sim::Timeline timeline_;
  sim::VirtualHid hid_{timeline_};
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
