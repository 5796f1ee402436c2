#include "bench/bench_device.h"

#include <fstream>
#include <random>
#include <string>

namespace bench {

StreamBench::StreamBench(std::size_t imageBytes) : records_(imageBytes / 40) {
  std::random_device seed;
  folder_ = std::filesystem::temp_directory_path() / ("transfer-bench-" + std::to_string(seed()));
  std::filesystem::create_directories(folder_);
  std::ofstream out(folder_ / "Zuzev.bin", std::ios::binary);
  for (std::size_t i = 0; i < imageBytes; ++i) out.put(static_cast<char>(i % 251));
  out.close();

  sim_ = std::make_unique<updater::SimulatedPlatform>(
      zuzev::Layout(), folder_, std::make_unique<ui::HeadlessWindow>(zuzev::Layout(), nullptr));
  sim_->Timeline().SetRecording(false);
  auto config = updater::ServedDeviceConfig(updater::Program::Zuzev);
  config.startMode = sim::DeviceMode::Bootloader;
  config.keepReports = false;
  device_ = &sim_->Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
}

StreamBench::~StreamBench() {
  sim_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::size_t StreamBench::Transfer() {
  // Each transfer ends by closing its window, so each gets a window of its own.
  auto window = std::make_unique<ui::HeadlessWindow>(zuzev::Layout(), nullptr);
  ui::HeadlessWindow* headless = window.get();
  sim_->Get().window = std::move(window);
  const std::size_t before = device_->DataReportsReceived();
  {
    zuzev::FrmMain form(sim_->Get());
    form.Load();
    headless->Click(zuzev::kLoadFirmwareButton);
  }
  return device_->DataReportsReceived() - before;
}

std::size_t StreamBench::SetFeatureOnly(std::size_t reports) {
  device_link::DeviceLink link(sim_->Hid());
  device_link::FindTheHid(sim_->Hid(), link, zuzev::Settings().matchRule);
  std::uint8_t report[65] = {};
  for (std::size_t i = 0; i < reports; ++i)
    sim_->Hid().HidD_SetFeature(link.FeatureHandle.Get(), report, sizeof(report));
  return reports;
}

}  // namespace bench
