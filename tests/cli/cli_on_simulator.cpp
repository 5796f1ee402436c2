// A console program as its user meets it, with the simulated device behind it: the system's
// own console (its streams, signals, system log and terminal width) and a simulated device
// that keeps a real one's pace, so the program can be piped, signalled and drawn in a narrow
// terminal from a shell. Prints nothing of its own on the streams; what the device took goes
// to the file CLI_SIM_REPORT names, once the program has ended:
//   cli-on-simulator RECORDS COMMAND...        (zuzev-cli's commands)
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/console_programs.h"
#include "cli/system_console.h"
#include "device_link/forwarding_hid_api.h"
#include "simulator/device_model.h"
#include "simulator/simulated_platform.h"
#include "simulator/timeline.h"
#include "simulator/virtual_hid.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr hid::DWORD kReportCostMs = 1;

void SleepForReal(hid::DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The device's platform, each report taking its time on the wall clock too; the run owns one
// in front of it, as it owns the system's.
class PacedHid final : public hid::ForwardingHidApi {
 public:
  explicit PacedHid(hid::HidApi& behind) : ForwardingHidApi(behind) {}
  hid::Result HidD_SetFeature(hid::HANDLE device, void* report, hid::ULONG length) override {
    const hid::Result result = ForwardingHidApi::HidD_SetFeature(device, report, length);
    SleepForReal(kReportCostMs);
    return result;
  }
};

// The system's console with the simulated device in place of the machine's.
class ConsoleOnSimulator final : public cli::Console {
 public:
  ConsoleOnSimulator(hid::HidApi& hid, std::filesystem::path folder)
      : system_(cli::MakeSystemConsole()), hid_(hid), folder_(std::move(folder)) {}

  std::unique_ptr<hid::HidApi> TakeHid() override { return std::make_unique<PacedHid>(hid_); }
  std::unique_ptr<device_link::CodePage> TakeCodePage() override {
    return std::make_unique<device_link::Windows1252CodePage>();
  }
  std::unique_ptr<update_protocol::TimerPrecision> TakeTimer() override {
    return system_->TakeTimer();
  }
  std::filesystem::path ProgramFolder() const override { return folder_; }
  const device_link::OpenProblems& OpenProblems() const override { return system_->OpenProblems(); }
  std::string NoAccessHelp() const override { return system_->NoAccessHelp(); }
  const cli::InterruptRequest& Interrupt() const override { return system_->Interrupt(); }
  void Out(std::string_view text) override { system_->Out(text); }
  void Err(std::string_view text) override { system_->Err(text); }
  bool OutputFailed() const override { return system_->OutputFailed(); }
  void RecordForRecovery(std::string_view line) override { system_->RecordForRecovery(line); }
  bool ErrIsTerminal() const override { return system_->ErrIsTerminal(); }
  int TerminalColumns() const override { return system_->TerminalColumns(); }
  std::uint64_t NowMs() const override { return system_->NowMs(); }
  std::int64_t UnixTimeMs() const override { return system_->UnixTimeMs(); }
  void BeginBusy(std::string_view reason) override { system_->BeginBusy(reason); }
  void EndBusy() override { system_->EndBusy(); }

 private:
  std::unique_ptr<cli::Console> system_;
  hid::HidApi& hid_;
  std::filesystem::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::size_t records = std::strtoul(argv[1], nullptr, 10);
  testing_support::TempFolder folder;
  folder.WriteImage("Zuzev.bin", records * 40);
  sim::Timeline timeline;
  timeline.SetRecording(false);
  sim::VirtualHid hid(timeline);
  hid.SetSleeper(SleepForReal);
  hid.SetFeatureReportCostMs(kReportCostMs);
  sim::UpdatableDeviceConfig config = sim::ServedDeviceConfig(sim::Program::Zuzev);
  config.recordsPerImage = records;
  config.keepReports = false;
  auto& device = hid.Add(std::make_shared<sim::UpdatableDevice>(std::move(config)));

  ConsoleOnSimulator console(hid, folder.Path());
  const std::vector<std::string> args(argv + 2, argv + argc);
  const int exitCode = cli::RunConsoleProgram(cli::ZuzevConsole(), args, console);
  if (const char* report = std::getenv("CLI_SIM_REPORT"))
    std::ofstream(report) << "records " << device.DataReportsReceived() << " of " << records
                          << " exit " << exitCode << "\n";
  return exitCode;
}
