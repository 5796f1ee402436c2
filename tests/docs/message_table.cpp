// Prints what the programs say, as they say it: each program on the simulator, each of its
// buttons clicked in each situation that stops an update (the image and the device spoilt one
// way at a time), and one whole update. One line per click, tab-separated:
//
//   PROGRAM  BUTTON  SITUATION  CAPTION
//
// BUTTON is the clicked button's own caption, CAPTION what that button reads afterwards ("-"
// when it reads its own caption again); for the whole update, SITUATION is "update" and each
// caption the button showed on the way is a line of its own. First come the captions of the
// programs' one table of problems (update_protocol::kProblemMessages), in its order, as lines
// "table - - CAPTION". check_message_tables.py holds the documentation against these lines.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using sim::Program;

struct Situation {
  std::string_view name;
  // Spoils the image beside the program; false when this process cannot (a file it may not
  // read is still read by root).
  std::function<bool(const fs::path& image)> image;
  std::function<void(sim::UpdatableDeviceConfig&)> device;
  bool unwritableFolder = false;
};

void WriteBytes(const fs::path& path, std::size_t count) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(count, '\x5A');
}

const std::vector<Situation>& Situations() {
  static const std::vector<Situation> situations{
      {"image-empty", [](const fs::path& p) { return WriteBytes(p, 0), true; }, {}},
      {"image-shorter-than-a-record",
       [](const fs::path& p) { return WriteBytes(p, 39), true; },
       {}},
      {"image-missing", [](const fs::path& p) { return fs::remove(p), true; }, {}},
      {"image-missing-in-a-folder-that-cannot-be-written",
       [](const fs::path& p) { return fs::remove(p), true; },
       {},
       true},
      {"image-too-large", [](const fs::path& p) { return WriteBytes(p, 1310680), true; }, {}},
      {"image-not-a-file",
       [](const fs::path& p) { return fs::remove(p), fs::create_directory(p), true; },
       {}},
      {"image-not-readable",
       [](const fs::path& p) {
         fs::permissions(p, fs::perms::none);
         return ::access(p.c_str(), R_OK) != 0;
       },
       {}},
      {"device-caps-unreadable",
       {},
       [](auto& c) { c.application.faults.capsFail = c.bootloader.faults.capsFail = true; }},
      {"device-reports-too-short",
       {},
       [](auto& c) { c.application.featureReportLength = c.bootloader.featureReportLength = 3; }},
  };
  return situations;
}

struct ProgramUnderTest {
  Program program;
  std::string_view name;
  const ui::Form& form;
  std::string_view imageName;
};

// One program on the simulator with the served device and a good image beside it, in FOLDER.
class Run {
 public:
  Run(const ProgramUnderTest& p, const fs::path& folder,
      const std::function<void(sim::UpdatableDeviceConfig&)>& tune)
      : p_(p), sim_(p.form, folder) {
    auto config = sim::ServedDeviceConfig(p.program);
    config.recordsPerImage = 2;
    if (tune) tune(config);
    sim_.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
  }
  void Click(std::string_view button) {
    if (p_.program == Program::Zuzev) {
      zuzev_ = std::make_unique<zuzev::FrmMain>(sim_.Get());
      zuzev_->Load();
    } else {
      orvex_ = std::make_unique<orvex::FrmMain>(sim_.Get());
      orvex_->Load();
    }
    sim::HeadlessWindow& window = *sim_.Headless();
    // A click that never ends (a device that never answers) is ended by closing the window.
    window.OnEventPass([](sim::HeadlessWindow& w, int pass) {
      if (pass > 100000) w.PostClose();
    });
    window.PostClick(button);
    window.RunUntilClosed();
  }
  std::string Caption(std::string_view control) { return sim_.Headless()->Caption(control); }
  std::vector<std::string> CaptionsShown(std::string_view control) {
    std::vector<std::string> shown;
    const std::string prefix = "ui " + std::string(control) + ".caption=\"";
    for (const std::string& what : sim_.Timeline().Matching(prefix))
      shown.push_back(what.substr(prefix.size(), what.size() - prefix.size() - 1));
    return shown;
  }

 private:
  const ProgramUnderTest& p_;
  sim::SimulatedPlatform sim_;
  std::unique_ptr<zuzev::FrmMain> zuzev_;
  std::unique_ptr<orvex::FrmMain> orvex_;
};

void Print(std::string_view program, std::string_view button, std::string_view situation,
           std::string_view caption) {
  std::cout << program << '\t' << button << '\t' << situation << '\t' << caption << '\n';
}

// The folder where the image is missing and cannot be created: one this process may not
// write, or for root, who may write any folder, one of the kernel's where no file is created.
fs::path UnwritableFolder(const testing_support::TempFolder& temp) {
  if (::geteuid() == 0) return "/proc/self";
  const fs::path folder = temp.Path() / "read-only";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return folder;
}

}  // namespace

int main() {
  for (const auto& message : update_protocol::kProblemMessages)
    Print("table", "-", "-", message.caption);
  const std::vector<ProgramUnderTest> programs{
      {Program::Zuzev, "Zuzev", zuzev::Layout(), "Zuzev.bin"},
      {Program::OrvexUpdate, "OrvexUpdate", orvex::Layout(), "orvex.bin"},
  };
  for (const ProgramUnderTest& p : programs) {
    for (const ui::Control& c : p.form.Controls()) {
      if (c.kind != ui::ControlKind::CommandButton || !c.look.visible) continue;
      for (const Situation& s : Situations()) {
        testing_support::TempFolder temp;
        const fs::path folder = s.unwritableFolder ? UnwritableFolder(temp) : temp.Path();
        if (!s.unwritableFolder) temp.WriteImage(std::string(p.imageName), 80);
        if (s.image && !s.unwritableFolder && !s.image(folder / p.imageName)) continue;
        Run run(p, folder, s.device);
        run.Click(c.name);
        const std::string after = run.Caption(c.name);
        Print(p.name, c.caption, s.name, after == c.caption ? "-" : after);
        if (s.unwritableFolder && folder != "/proc/self")
          fs::permissions(folder, fs::perms::owner_all);
      }
      testing_support::TempFolder temp;
      temp.WriteImage(std::string(p.imageName), 80);
      Run run(p, temp.Path(), {});
      run.Click(c.name);
      for (const std::string& shown : run.CaptionsShown(c.name))
        Print(p.name, c.caption, "update", shown);
    }
  }
  return 0;
}
