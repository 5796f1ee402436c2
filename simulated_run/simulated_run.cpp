// Runs both programs end to end against the simulated device and prints what a person at the
// window would have seen, and what the device received.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"

namespace {

using sim::Program;

constexpr std::size_t kImageBytes = 4010;  // 100 records and a 10-byte tail that is never sent

std::string Quoted(const std::string& what) {
  const auto eq = what.find('=');
  return eq == std::string::npos ? what : what.substr(eq + 1);
}

// The four value labels as one line, the way the panel reads.
class PanelView {
 public:
  void Set(const std::string& label, const std::string& caption) { captions_[label] = caption; }
  // The panel's text when it changed since it was last shown; empty otherwise.
  std::string Changed() {
    std::string text = "panel  Manufacturer:" + captions_["lblManuf"] +
                       " | Product:" + captions_["lblProduct"] +
                       " | Version:" + captions_["lblVersion"] +
                       " | Serial Number:" + captions_["lblSerialNumber"];
    if (text == shown_) return {};
    shown_ = text;
    return text;
  }

 private:
  std::map<std::string, std::string> captions_;
  std::string shown_;
};

void PrintLine(std::uint64_t atMs, const std::string& line) {
  std::printf("  %7.1f s  %s\n", static_cast<double>(atMs) / 1000.0, line.c_str());
}

// Turns the timeline into lines a person would recognise, leaving out the platform calls.
void Narrate(const sim::Timeline& timeline, const ui::Form& layout,
             std::string_view upgradeButton) {
  int lastQuarter = -1;
  PanelView panel;
  bool panelPending = false;
  std::uint64_t panelAt = 0;
  for (const auto& e : timeline.Events()) {
    const std::string& w = e.what;
    if (w.starts_with("ui lbl")) {
      panel.Set(w.substr(3, w.find('.') - 3), Quoted(w));
      if (!panelPending) panelAt = e.atMs;
      panelPending = true;
      continue;
    }
    if (panelPending && w.starts_with("ui ")) {
      panelPending = false;
      const std::string changed = panel.Changed();
      if (!changed.empty()) PrintLine(panelAt, changed);
    }
    std::string line;
    if (w == "ui show") {
      line = "the window \"Firmware Update\" opens";
    } else if (w.starts_with("ui click ")) {
      const std::string name = w.substr(9);
      line = "the user clicks \"" + layout[layout.Id(name)].caption + "\"";
    } else if (w.starts_with("ui " + std::string(upgradeButton) + ".caption=")) {
      line = "button reads " + Quoted(w);
    } else if (w.starts_with("ui " + std::string(upgradeButton) + ".enabled=0")) {
      line = "button disabled";
    } else if (w.starts_with("ui Pic.width=")) {
      const double width = std::stod(Quoted(w));
      const int quarter = static_cast<int>(width / 5055.0 * 4.0 + 1e-9);
      if (width == 0.0) {
        if (lastQuarter == 0) continue;
        lastQuarter = 0;
        line = "progress bar empty";
      } else if (quarter != lastQuarter) {
        lastQuarter = quarter;
        char text[64];
        std::snprintf(text, sizeof(text), "progress bar at %.0f%%", width / 5055.0 * 100.0);
        line = text;
      } else {
        continue;
      }
    } else if (w.starts_with("ui Pic.visible=1")) {
      line = "progress bar shown";
    } else if (w == "ui close") {
      line = "the window closes";
    } else if (w == "ui destroy") {
      line = "the program ends";
    } else if (w.starts_with("HidD_SetFeature") && w.find("id=0x08") != std::string::npos) {
      line = "device gets the bootloader entry report";
    } else if (w.starts_with("HidD_SetFeature") && w.ends_with("-> 0") &&
               w.find("id=0x08") == std::string::npos) {
      line = "device rejects a data report";
    } else {
      continue;
    }
    PrintLine(e.atMs, line);
  }
}

void Summarise(const sim::UpdatableDevice& device, const std::filesystem::path& image) {
  std::ifstream in(image, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // The last whole image the bootloader took, record by record against the file.
  const auto records = device.AcceptedRecords();
  const std::size_t full = bytes.size() / 40;
  bool whole = records.size() >= full;
  for (std::size_t k = 0; whole && k < full; ++k) {
    const auto& r = records[records.size() - full + k];
    whole = std::equal(r.begin(), r.end(), bytes.begin() + std::ptrdiff_t(40 * k));
  }
  std::size_t rejected = 0;
  for (const auto& r : device.Received())
    if (r.mode == sim::DeviceMode::Bootloader && !r.accepted) ++rejected;
  std::printf(
      "  device: %zu entry report(s), %zu data reports received (%zu rejected); the "
      "%zu records of the image arrived %s; restarted into its application %zu "
      "time(s)\n",
      device.EntryReportsAccepted(), device.DataReportsReceived(), rejected, full,
      whole ? "whole and in order" : "INCOMPLETE", device.RestartsIntoApplication());
  if (!device.Received().empty()) {
    const auto& last = device.Received().back().bytes;
    std::printf("  last data report (%zu bytes):", last.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(last.size(), 16); ++i)
      std::printf(" %02X", last[i]);
    std::printf(" ...\n");
  }
}

template <typename Form>
void RunProgram(Program program, const char* title, std::string_view upgradeButton,
                const ui::Form& layout, const std::filesystem::path& folder,
                const char* imageName) {
  const auto image = folder / imageName;
  {
    std::ofstream out(image, std::ios::binary);
    for (std::size_t i = 0; i < kImageBytes; ++i) out.put(static_cast<char>((i * 7 + 3) % 256));
  }
  sim::SimulatedPlatform sim(layout, folder);
  auto config = sim::ServedDeviceConfig(program);
  config.recordsPerImage = kImageBytes / 40;
  if (program == Program::OrvexUpdate) config.rejectDataReports = {37};
  auto& device = sim.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));

  std::printf("\n=== %s, image %s of %zu bytes, on a simulated device\n", title, imageName,
              kImageBytes);
  // A build whose sequence never ends must not hang the run command: half an hour of virtual
  // time is far more than a whole update with a six-second pause needs.
  sim.Timeline().SetLimits({30 * 60 * 1000, 0});
  {
    Form form(sim.Get());
    form.Load();
    sim.Headless()->PostClick(upgradeButton);
    sim.Headless()->RunUntilClosed();
  }
  Narrate(sim.Timeline(), layout, upgradeButton);
  Summarise(device, image);
  const auto open = sim.Hid().OpenHandles().size();
  std::printf("  handles: %zu opened, %zu left open, %zu misuse(s)\n", sim.Hid().Handles().size(),
              open, sim.Hid().Errors().size());
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / "firmware-update-simulated-run";
  std::filesystem::create_directories(folder);
  int status = 0;
  try {
    RunProgram<zuzev::FrmMain>(Program::Zuzev, "Zuzev (single pass)", zuzev::kUpgradeButton,
                               zuzev::Layout(), folder, "Zuzev.bin");
    RunProgram<orvex::FrmMain>(Program::OrvexUpdate,
                               "OrvexUpdate (retrying; the device rejects its 37th report)",
                               orvex::kUpgradeButton, orvex::Layout(), folder, "orvex.bin");
  } catch (const sim::RunawayRun& stop) {
    std::fprintf(stderr, "the simulated run did not end: %s\n", stop.what());
    status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
