#include "bench/bench_device.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "retrying_updater/frm_main.h"
#include "single_pass_updater/frm_main.h"
#include "update_protocol/firmware_image.h"
#include "update_protocol/firmware_transfer.h"
#include "update_protocol/reports.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Virtual milliseconds added ahead of each run; they cost no wall time.
constexpr std::uint64_t kBetweenRunsMs = 10000;

const ui::Form& LayoutOf(sim::Program program) {
  return program == sim::Program::Zuzev ? zuzev::Layout() : orvex::Layout();
}

const update_protocol::ProgramSettings& SettingsOf(sim::Program program) {
  return program == sim::Program::Zuzev ? zuzev::Settings() : orvex::Settings();
}

void WriteImage(const std::filesystem::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i % 251));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  // As a file that has stood a while, so that no settle time is measured with the transfer.
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
}

// Loads the program's window, then runs the sequence behind "Upgrade Firmware".
template <typename Form>
SequenceRun RunSequence(updater::Platform& platform, WindowKind& windows) {
  Form form(platform);
  form.Load();
  // Loading the form and bringing the window to the screen stay outside the timed span.
  windows.Shown(*platform.window);
  const Clock::time_point start = Clock::now();
  form.UpgradeSequence();
  const Clock::time_point end = Clock::now();
  SequenceRun run;
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.barPaints = windows.BarPaints();
  // A finished sequence closes its own window, so one still open means the timing does not stand
  // for a full run.
  if (platform.window->IsOpen()) throw std::runtime_error("the sequence left its window open");
  return run;
}

}  // namespace

std::string_view ProgramName(sim::Program program) {
  return program == sim::Program::Zuzev ? "Zuzev" : "OrvexUpdate";
}

std::unique_ptr<ui::Window> HeadlessWindows::Make(const ui::Form& form, std::string_view) {
  return std::make_unique<sim::HeadlessWindow>(form, nullptr);
}

// The members built here outlive the single runs: folder, image, platform and device are set up
// once. form_ is a reference, so the layout must outlive the bench.
SequenceBench::SequenceBench(sim::Program program, std::size_t imageBytes, WindowKind& windows)
    : program_(program),
      form_(LayoutOf(program)),
      windows_(windows),
      records_(imageBytes / update_protocol::kRecordBytes) {
  std::random_device seed;
  // The random suffix keeps benchmark processes running at the same time out of each other's
  // folder.
  folder_ = std::filesystem::temp_directory_path() / ("transfer-bench-" + std::to_string(seed()));
  std::filesystem::create_directories(folder_);
  WriteImage(update_protocol::ImagePath(folder_, SettingsOf(program).imageFileName), imageBytes);

  sim_ = std::make_unique<sim::SimulatedPlatform>(form_, folder_,
                                                  windows_.Make(form_, ProgramName(program)));
  sim_->Timeline().SetRecording(false);
  auto config = sim::ServedDeviceConfig(program);
  config.recordsPerImage = records_;  // then it restarts into the application, ready again
  config.keepReports = false;
  // The platform's device list gives back a reference, kept as a plain pointer, so device_ must
  // not be used once sim_ is gone.
  device_ = &sim_->Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
}

SequenceBench::~SequenceBench() {
  // The platform goes before the folder it was given. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  sim_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

SequenceRun SequenceBench::Run() {
  // The device restarts into the application after the whole image; a single pass ends
  // without waiting for it, so the next run starts when it is back.
  sim_->Timeline().Advance(kBetweenRunsMs);
  sim_->Get().window.reset();  // a window of the last run goes before the next one is made
  sim_->Get().window = windows_.Make(form_, ProgramName(program_));
  // The device's count and the clock run on across runs, so both are read here and subtracted
  // later. The clock is read after the advance above, which therefore stays out of virtualSeconds.
  const std::size_t before = device_->DataReportsReceived();
  const std::uint64_t virtualBefore = sim_->Timeline().Now();
  SequenceRun run = program_ == sim::Program::Zuzev
                        ? RunSequence<zuzev::FrmMain>(sim_->Get(), windows_)
                        : RunSequence<orvex::FrmMain>(sim_->Get(), windows_);
  run.records = device_->DataReportsReceived() - before;
  run.virtualSeconds = static_cast<double>(sim_->Timeline().Now() - virtualBefore) / 1000.0;
  return run;
}

int SequenceBench::BarPixels(double dpi) const {
  const ui::Control& bar = form_[form_.Id(updater::kProgressBar)];
  return ui::ToPixels(bar.left, bar.top, bar.width, bar.height, dpi).width;
}

BareSetFeatureLoop::BareSetFeatureLoop(sim::Program program) {
  sim_ = std::make_unique<sim::SimulatedPlatform>(LayoutOf(program), std::filesystem::path());
  sim_->Timeline().SetRecording(false);
  auto config = sim::ServedDeviceConfig(program);
  // Starting in the bootloader lets the loop send data reports at once, without the sequence that
  // would bring the device there.
  config.startMode = sim::DeviceMode::Bootloader;
  config.keepReports = false;
  device_ = &sim_->Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
  const update_protocol::ProgramSettings& settings = SettingsOf(program);
  link_ = std::make_unique<device_link::DeviceLink>(sim_->Hid());
  if (!device_link::FindTheHid(sim_->Hid(), *link_, settings.matchRule).IsSet())
    throw std::runtime_error("the bare loop found no device");
  // Built once and reused for every call, so that preparing reports adds nothing to the bare time.
  report_ =
      update_protocol::MakeReportBuffer(settings.dataBufferBytes, link_->FeatureReportLength());
  update_protocol::FillFirmwareDataReport(report_, settings.dataLeadByte, {});
}

BareSetFeatureLoop::~BareSetFeatureLoop() {
  // The link was made on the platform's HID interface and has to be released while that still
  // exists.
  link_.reset();
  sim_.reset();
}

double BareSetFeatureLoop::Seconds(std::size_t count) {
  // Interface, handle and length are looked up before the clock starts, leaving only the calls
  // themselves in the timed loop.
  hid::HidApi& api = sim_->Hid();
  const hid::HANDLE handle = link_->FeatureHandle.Get();
  const auto length = static_cast<hid::ULONG>(link_->FeatureReportLength());
  const std::size_t before = device_->DataReportsReceived();
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) api.HidD_SetFeature(handle, report_.data(), length);
  const Clock::time_point end = Clock::now();
  // The loop ignores each call's result to stay bare; a report that was not taken shows up here as
  // a short count.
  if (device_->DataReportsReceived() - before != count)
    throw std::runtime_error("the bare loop's reports did not all reach the device");
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace bench
