// Prints the figures a device's firmware is built to, as the built programs have them: the
// report IDs and lengths from their settings, and the waits measured on the simulator's
// clock while each program updates the served device ("Upgrade Firmware", the device away for
// a while after the entry report). One line per figure, "NAME VALUE"; check_protocol_figures.py
// holds docs/protocol.md against them.
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/temp_folder.h"
#include "update_protocol/firmware_image.h"
#include "update_protocol/reports.h"

namespace {

using sim::Program;

// The events of one update: when the entry report went, and each sleep with its length.
struct Recorded {
  std::vector<std::uint64_t> sleeps;  // after the entry report, in order
  // Index into sleeps of the first one after the first data report.
  std::size_t firstAfterData = 0;
  std::size_t dataReports = 0;
};

constexpr std::size_t kRecords = 3;

std::uint64_t SleepOf(const std::string& what) {
  return std::stoull(what.substr(6, what.size() - 7));  // "Sleep(N)"
}

Recorded Update(Program program) {
  testing_support::TempFolder temp;
  const bool zuzev = program == Program::Zuzev;
  temp.WriteImage(zuzev ? "Zuzev.bin" : "orvex.bin", kRecords * update_protocol::kRecordBytes);
  sim::SimulatedPlatform sim(zuzev ? zuzev::Layout() : orvex::Layout(), temp.Path());
  auto config = sim::ServedDeviceConfig(program);
  config.recordsPerImage = kRecords;
  sim.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
  std::unique_ptr<zuzev::FrmMain> z;
  std::unique_ptr<orvex::FrmMain> o;
  if (zuzev) {
    z = std::make_unique<zuzev::FrmMain>(sim.Get());
    z->Load();
  } else {
    o = std::make_unique<orvex::FrmMain>(sim.Get());
    o->Load();
  }
  sim::HeadlessWindow& window = *sim.Headless();
  window.OnEventPass([](sim::HeadlessWindow& w, int pass) {
    if (pass > 100000) w.PostClose();
  });
  window.PostClick(zuzev ? zuzev::kUpgradeButton : orvex::kUpgradeButton);
  window.RunUntilClosed();

  Recorded r;
  bool entrySent = false;
  for (const sim::TimelineEvent& e : sim.Timeline().Events()) {
    if (e.what.starts_with("HidD_SetFeature(")) {
      if (entrySent) {
        if (r.dataReports++ == 0) r.firstAfterData = r.sleeps.size();
      }
      entrySent = true;
    } else if (entrySent && e.what.starts_with("Sleep(")) {
      r.sleeps.push_back(SleepOf(e.what));
    }
  }
  return r;
}

// The sleeps as runs of equal lengths: {length, how many}.
std::vector<std::pair<std::uint64_t, std::size_t>> Runs(const std::vector<std::uint64_t>& s,
                                                        std::size_t from, std::size_t to) {
  std::vector<std::pair<std::uint64_t, std::size_t>> runs;
  for (std::size_t i = from; i < to && i < s.size(); ++i) {
    if (!runs.empty() && runs.back().first == s[i])
      ++runs.back().second;
    else
      runs.push_back({s[i], 1});
  }
  return runs;
}

void Print(std::string_view name, std::uint64_t value) {
  std::cout << name << ' ' << value << '\n';
}

}  // namespace

int main() {
  using namespace update_protocol;
  Print("entry-report-id", kEntryReportId);
  Print("entry-report-smallest", kSmallestEntryReport);
  Print("data-report-smallest", kSmallestDataReport);
  Print("record-bytes", kRecordBytes);
  Print("records-largest", kLargestRecordCount - 1);
  Print("image-bytes-largest", kLargestImageBytes);
  Print("zuzev-data-report-id", zuzev::Settings().dataLeadByte);
  Print("orvex-data-report-id", orvex::Settings().dataLeadByte);

  // Zuzev: the looks for the bootloader, each after the same sleep; nothing between the data
  // reports.
  const Recorded z = Update(Program::Zuzev);
  const auto zWait = Runs(z.sleeps, 0, z.firstAfterData);
  if (zWait.size() != 1 || zWait[0].second < 2 || z.sleeps.size() != z.firstAfterData) {
    std::cerr << "protocol_figures: Zuzev's waits are not one run of equal sleeps\n";
    return 1;
  }
  Print("zuzev-first-look-ms", zWait[0].first);
  Print("zuzev-look-interval-ms", zWait[0].first);
  Print("zuzev-pause-after-data-report-ms", 0);

  // OrvexUpdate: the first look and the looks until the bootloader is there; the rest; a look
  // and the pause before the manufacturer string; the pause after each data report; the looks
  // after the last.
  const Recorded o = Update(Program::OrvexUpdate);
  const auto oWait = Runs(o.sleeps, 0, o.firstAfterData);
  const auto oData = Runs(o.sleeps, o.firstAfterData, o.sleeps.size());
  if (oWait.size() != 4 || oWait[0].second < 2 || oWait[2].second != 1 || oWait[3].second != 1 ||
      oData.size() < 2 || oData[0].second != kRecords) {
    std::cerr << "protocol_figures: OrvexUpdate's waits are not as expected:";
    for (const auto s : o.sleeps) std::cerr << ' ' << s;
    std::cerr << '\n';
    return 1;
  }
  Print("orvex-first-look-ms", oWait[0].first);
  Print("orvex-look-interval-ms", oWait[0].first);
  Print("orvex-rest-ms", oWait[1].first * oWait[1].second);
  Print("orvex-look-before-attempt-ms", oWait[2].first);
  Print("orvex-pause-before-manufacturer-ms", oWait[3].first);
  Print("orvex-pause-after-data-report-ms", oData[0].first);
  Print("orvex-looks-after-last-interval-ms", oData[1].first);
  return 0;
}
