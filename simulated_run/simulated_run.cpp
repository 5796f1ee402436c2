// Runs both programs end to end against the simulated device and prints what a person at the
// window would have seen, and what the device received: the entry report, the first and the
// last data report byte by byte, and whether the image arrived whole.
//
//   simulated-run [--zuzev-image=PATH] [--orvex-image=PATH]
//
// Each program sends the image given, by default the one the build ships beside it
// (ZUZEV_IMAGE, ORVEXUPDATE_IMAGE), or else a pattern of 4010 bytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrying_updater/frm_main.h"
#include "simulator/received_image.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"

namespace {

using sim::Program;

constexpr std::size_t kPatternBytes = 4010;  // 100 records and a 10-byte tail that is never sent
constexpr std::size_t kRejectedReport = 37;  // OrvexUpdate's device refuses this report once

// The image a program is to send: a file's bytes, or the pattern when no file is named.
struct Image {
  std::vector<std::uint8_t> bytes;
  std::string origin;  // the file, or "a pattern"
};

std::optional<Image> ImageFrom(const std::string& path) {
  if (path.empty()) {
    Image pattern{{}, "a pattern"};
    for (std::size_t i = 0; i < kPatternBytes; ++i)
      pattern.bytes.push_back(static_cast<std::uint8_t>((i * 7 + 3) % 256));
    return pattern;
  }
  auto bytes = sim::ReadImageFile(path);
  if (!bytes) return std::nullopt;
  return Image{std::move(*bytes), path};
}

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

// What the device received, report by report, against the image the program was given.
// False when the image did not arrive whole and in order.
bool Summarise(const sim::UpdatableDevice& device, const Image& image, const char* imageName) {
  sim::ReceivedImage received(image.bytes, imageName);
  for (const auto& r : device.Received()) {
    if (r.mode == sim::DeviceMode::Application)
      received.Entry(r.bytes);
    else
      received.Data(r.bytes, r.accepted);
  }
  std::printf(
      "  device: %zu entry report(s) accepted; restarted into its application %zu "
      "time(s)\n",
      device.EntryReportsAccepted(), device.RestartsIntoApplication());
  for (const std::string& line : received.Lines()) std::printf("  %s\n", line.c_str());
  return received.Matches();
}

template <typename Form>
bool RunProgram(Program program, const char* title, std::string_view upgradeButton,
                const ui::Form& layout, const std::filesystem::path& folder, const char* imageName,
                const Image& image) {
  {
    std::ofstream out(folder / imageName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()),
              static_cast<std::streamsize>(image.bytes.size()));
  }
  sim::SimulatedPlatform sim(layout, folder);
  auto config = sim::ServedDeviceConfig(program);
  const std::size_t records = image.bytes.size() / sim::ReceivedImage::kRecordBytes;
  config.recordsPerImage = records;
  // Refused once, where the image is long enough; else half way through.
  const std::size_t rejected = records > kRejectedReport ? kRejectedReport : records / 2 + 1;
  if (program == Program::OrvexUpdate) config.rejectDataReports = {rejected};
  auto& device = sim.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));

  std::printf("\n=== %s, image %s of %zu bytes (%s), on a simulated device\n", title, imageName,
              image.bytes.size(), image.origin.c_str());
  if (program == Program::OrvexUpdate)
    std::printf("  (the device refuses its data report number %zu once)\n", rejected);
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
  const bool whole = Summarise(device, image, imageName);
  const auto open = sim.Hid().OpenHandles().size();
  std::printf("  handles: %zu opened, %zu left open, %zu misuse(s)\n", sim.Hid().Handles().size(),
              open, sim.Hid().Errors().size());
  return whole;
}

constexpr std::string_view kUsage =
    R"(usage: simulated-run [--zuzev-image=PATH] [--orvex-image=PATH]
  Runs Zuzev's and OrvexUpdate's "Upgrade Firmware" on a simulated device and shows what the
  device received. Each sends the image given, by default the one the build ships beside it,
  else a pattern of 4010 bytes.
)";

}  // namespace

int main(int argc, char** argv) {
  std::string zuzevImage = UPDATER_ZUZEV_IMAGE;
  std::string orvexImage = UPDATER_ORVEXUPDATE_IMAGE;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--zuzev-image=")) {
      zuzevImage = arg.substr(14);
    } else if (arg.starts_with("--orvex-image=")) {
      orvexImage = arg.substr(14);
    } else {
      std::fputs(kUsage.data(), arg == "--help" ? stdout : stderr);
      return arg == "--help" ? 0 : 2;
    }
  }
  const auto zuzev = ImageFrom(zuzevImage);
  const auto orvex = ImageFrom(orvexImage);
  for (const auto& [image, path] :
       {std::pair{&zuzev, &zuzevImage}, std::pair{&orvex, &orvexImage}}) {
    if (!*image) {
      std::fprintf(stderr, "simulated-run: cannot read the image %s\n", path->c_str());
      return 2;
    }
  }
  const auto folder = std::filesystem::temp_directory_path() / "firmware-update-simulated-run";
  std::filesystem::create_directories(folder);
  int status = 0;
  try {
    const bool zuzevWhole =
        RunProgram<zuzev::FrmMain>(Program::Zuzev, "Zuzev (single pass)", zuzev::kUpgradeButton,
                                   zuzev::Layout(), folder, "Zuzev.bin", *zuzev);
    const bool orvexWhole = RunProgram<orvex::FrmMain>(
        Program::OrvexUpdate, "OrvexUpdate (retrying)", orvex::kUpgradeButton, orvex::Layout(),
        folder, "orvex.bin", *orvex);
    if (!zuzevWhole || !orvexWhole) status = 1;
  } catch (const sim::RunawayRun& stop) {
    std::fprintf(stderr, "the simulated run did not end: %s\n", stop.what());
    status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
