// Runs one case of the kernel test inside the guest: the device is uhid-device-emulator (or,
// for the identity driver, a USB gadget), the path to it the real kernel HID stack and our
// hidraw backend. After the case it compares what the emulator logged with what should have
// reached the device, and prints one line: "RESULT <case> PASS" or "RESULT <case> FAIL: <why>".
//
// Drivers:
//   backend  talks to the device through HidApi directly: strings, caps, a refused and an
//            accepted entry report, the data reports; proves the stack below the programs.
//   identity reads a USB device's attributes and strings through the backend, then loads the
//            program's window and checks its identity panel.
//   program  runs the real program (its window headless, its HidApi the hidraw backend):
//            loads the form, clicks the upgrade button and runs until the window closes.
//            With --second-log a second served device is plugged in too, listed after the
//            first: the case checks what each of the two received.
//   cli      runs the console program's routine on the machine's console with the given
//            command line (the image given by --image), as an ordinary user if asked, and
//            checks its exit code and what it printed.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "cli/console_programs.h"
#include "cli/system_console.h"
#include "device_link/code_page.h"
#include "device_link/device_list.h"
#include "device_link/hid_api.h"
#include "device_link/platform/hidraw_hid_api.h"
#include "device_settings.h"
#include "retrying_updater/frm_main.h"
#include "simulator/headless_window.h"
#include "simulator/timeline.h"
#include "single_pass_updater/frm_main.h"
#include "tests/kernel/emulator_log.h"
#include "updater_common/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecordBytes = 40;

struct ProgramTraits {
  std::string_view name;
  std::uint16_t appPid;
  std::uint16_t bootPid;
  std::array<std::uint8_t, 3> guard;
  std::uint8_t dataLead;
  std::uint16_t entryLength;  // report ID byte included
  std::uint16_t dataLength;
  std::string_view imageFile;
  std::string_view productWord;  // after the build's product word: "Keypad", "Dial"
  std::string_view serial;
};

const ProgramTraits kZuzev{"zuzev",
                           device_settings::kPidA1,
                           device_settings::kPidB1,
                           device_settings::kZuzevEntryGuard,
                           0x00,
                           65,
                           65,
                           "Zuzev.bin",
                           "Keypad",
                           "ZV-000123"};
const ProgramTraits kOrvex{"orvex",
                           device_settings::kPidB2,
                           device_settings::kPidB2,
                           device_settings::kOrvexUpdateEntryGuard,
                           0x40,
                           65,
                           101,
                           "orvex.bin",
                           "Dial",
                           "OX-004711"};

struct Args {
  std::string caseName = "case";
  const ProgramTraits* program = &kZuzev;
  std::string driver = "backend";
  std::size_t imageBytes = 1017;
  std::string imagePath;  // set: the image is this file's bytes, not imageBytes of a pattern
  std::string logPath;
  std::string secondLogPath;  // set: a second served device, listed after the first
  unsigned rejectIndex = 0;   // 1-based data report the emulator refuses; 0: none
  bool absent = false;
  // The identity driver's device.
  std::optional<std::uint16_t> pid;
  std::uint16_t expectVersion = 0;
  std::string expectManufacturer, expectProduct, expectSerial;
  // Set: every device the emulator created had a report descriptor of this many bytes.
  std::optional<std::size_t> expectDescriptorBytes;
  // The cli driver: the command line, the exit code it must end with, what the device must
  // have received (update, load or none), a text the output must hold, the user to run as.
  std::vector<std::string> cliArgs;
  int expectExit = 0;
  std::string sends = "none";
  std::string expectOutput;
  std::optional<unsigned> asUid;
  std::size_t expectDevices = 1;  // served devices present before the command runs
  // Bounds for a hang: each wait ends as soon as the device is there, a program run as soon as
  // its window has closed. The guest is an emulated machine, slow on a small or busy host.
  unsigned waitS = 60;       // each wait of the backend and identity drivers
  unsigned deadlineS = 240;  // a program run
};

std::optional<Args> ParseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? "" : arg.substr(eq + 1));
    try {
      if (key == "--case") {
        a.caseName = value;
      } else if (key == "--program") {
        if (value != "zuzev" && value != "orvex") return std::nullopt;
        a.program = value == "zuzev" ? &kZuzev : &kOrvex;
      } else if (key == "--driver") {
        a.driver = value;
      } else if (key == "--image-bytes") {
        a.imageBytes = std::stoul(value);
      } else if (key == "--image") {
        a.imagePath = value;
      } else if (key == "--log") {
        a.logPath = value;
      } else if (key == "--second-log") {
        a.secondLogPath = value;
      } else if (key == "--reject") {
        a.rejectIndex = static_cast<unsigned>(std::stoul(value));
      } else if (key == "--pid") {
        a.pid = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
      } else if (key == "--expect-version") {
        a.expectVersion = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
      } else if (key == "--expect-manufacturer") {
        a.expectManufacturer = value;
      } else if (key == "--expect-product") {
        a.expectProduct = value;
      } else if (key == "--expect-serial") {
        a.expectSerial = value;
      } else if (key == "--expect-descriptor-bytes") {
        a.expectDescriptorBytes = std::stoul(value);
      } else if (key == "--absent") {
        a.absent = true;
      } else if (key == "--deadline-s") {
        a.deadlineS = static_cast<unsigned>(std::stoul(value));
      } else if (key == "--cli-args") {
        std::istringstream words(value);
        for (std::string word; words >> word;) a.cliArgs.push_back(word);
      } else if (key == "--expect-exit") {
        a.expectExit = std::stoi(value);
      } else if (key == "--sends") {
        if (value != "update" && value != "load" && value != "none") return std::nullopt;
        a.sends = value;
      } else if (key == "--expect-output") {
        a.expectOutput = value;
      } else if (key == "--expect-devices") {
        a.expectDevices = std::stoul(value);
      } else if (key == "--as-uid") {
        a.asUid = static_cast<unsigned>(std::stoul(value));
      } else if (key == "--wait-s") {
        a.waitS = static_cast<unsigned>(std::stoul(value));
      } else {
        return std::nullopt;
      }
    } catch (...) {
      return std::nullopt;
    }
  }
  if (a.logPath.empty() && !a.absent && a.driver != "identity") return std::nullopt;
  return a;
}

// ---- The image and the reports it should produce ------------------------------------------

// The emulator's HID name in application mode: the build's manufacturer and product strings.
std::string DeviceName(const ProgramTraits& p) {
  return std::string(device_settings::kDeviceManufacturer) + " " +
         std::string(device_settings::kDeviceProduct) + " " + std::string(p.productWord);
}

// A maker's image, as the build ships it; empty when it cannot be read.
std::vector<std::uint8_t> ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> MakeImage(std::size_t bytes) {
  std::vector<std::uint8_t> image(bytes);
  std::uint32_t state = 0x2545F491u;
  for (auto& b : image) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

std::vector<std::uint8_t> EntryReport(const ProgramTraits& p, std::array<std::uint8_t, 3> guard) {
  return kernel_test::EntryReportBytes(p.entryLength, guard);
}

std::vector<std::uint8_t> DataReport(const ProgramTraits& p, const std::vector<std::uint8_t>& image,
                                     std::size_t record) {
  return kernel_test::DataReportBytes(p.dataLength, p.dataLead, image, record);
}

// The data reports of one whole attempt, or of a first attempt cut by a refusal.
void AppendAttempt(std::vector<kernel_test::ExpectedReport>& out, const ProgramTraits& p,
                   const std::vector<std::uint8_t>& image, std::size_t records) {
  for (std::size_t k = 0; k < records; ++k)
    out.push_back({"bootloader", DataReport(p, image, k), true});
}

std::vector<kernel_test::ExpectedReport> ExpectedData(const Args& a,
                                                      const std::vector<std::uint8_t>& image) {
  const std::size_t records = image.size() / kRecordBytes;
  std::vector<kernel_test::ExpectedReport> out;
  if (a.rejectIndex != 0) {
    AppendAttempt(out, *a.program, image, a.rejectIndex - 1);
    out.push_back({"bootloader", DataReport(*a.program, image, a.rejectIndex - 1), false});
  }
  AppendAttempt(out, *a.program, image, records);
  return out;
}

// ---- Talking to the device through the backend --------------------------------------------

class Device {
 public:
  Device(hid::HidApi& api, hid::HANDLE handle) : api_(api), handle_(handle) {}
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() {
    if (handle_ != hid::InvalidHandle()) api_.CloseHandle(handle_);
  }
  hid::HANDLE get() const { return handle_; }

 private:
  hid::HidApi& api_;
  hid::HANDLE handle_;
};

std::optional<std::string> DetailPath(hid::HidApi& api, hid::HDEVINFO set,
                                      hid::SP_DEVICE_INTERFACE_DATA& data) {
  hid::DWORD needed = 0;
  api.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
  if (needed < 5) return std::nullopt;
  std::vector<char> buffer(needed + 1, 0);
  auto* detail = reinterpret_cast<hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (api.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, &needed, nullptr) == 0)
    return std::nullopt;
  return std::string(buffer.data() + 4);
}

std::uint16_t FeatureLength(hid::HidApi& api, hid::HANDLE handle) {
  hid::PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!api.HidD_GetPreparsedData(handle, &preparsed)) return 0;
  hid::HIDP_CAPS caps{};
  const auto status = api.HidP_GetCaps(preparsed, &caps);
  api.HidD_FreePreparsedData(preparsed);
  return status == hid::kHidpStatusSuccess ? caps.FeatureReportByteLength : 0;
}

// The first interface with these IDs and feature length, found by IDs as the programs do (a
// restarted device can come back under another node number). OrvexUpdate's device tells its
// modes apart only by its reports.
std::optional<std::string> FindNode(hid::HidApi& api, std::uint16_t vid, std::uint16_t pid,
                                    std::uint16_t featureLength) {
  hid::GUID guid{};
  api.HidD_GetHidGuid(&guid);
  hid::HDEVINFO set = api.SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                               hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  std::optional<std::string> found;
  hid::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (hid::DWORD i = 0; !found && api.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data);
       ++i) {
    const auto path = DetailPath(api, set, data);
    if (!path) continue;
    Device dev(api, api.CreateFileA(path->c_str(), hid::kGenericRead | hid::kGenericWrite,
                                    hid::kFileShareRead | hid::kFileShareWrite, nullptr,
                                    hid::kOpenExisting, 0, nullptr));
    hid::HIDD_ATTRIBUTES attributes{sizeof(hid::HIDD_ATTRIBUTES), 0, 0, 0};
    if (api.HidD_GetAttributes(dev.get(), &attributes) && attributes.VendorID == vid &&
        attributes.ProductID == pid && FeatureLength(api, dev.get()) == featureLength)
      found = path;
  }
  api.SetupDiDestroyDeviceInfoList(set);
  return found;
}

std::optional<std::string> WaitForNode(hid::HidApi& api, std::uint16_t vid, std::uint16_t pid,
                                       std::uint16_t featureLength, unsigned seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (auto node = FindNode(api, vid, pid, featureLength)) return node;
    api.Sleep(50);
  }
  return std::nullopt;
}

// The whole UTF-16 text a string query wrote (ASCII expected), up to its terminator.
std::string Utf16Text(const std::array<std::uint8_t, 102>& buffer) {
  std::string text;
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
    const unsigned unit = buffer[i] | (static_cast<unsigned>(buffer[i + 1]) << 8);
    if (unit == 0) break;
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return text;
}

// The emulated device as the backend shows it: no USB parent, so the HID name stands for
// manufacturer and product, the unique ID for the serial number. Returns the failure, or empty.
std::string CheckIdentity(hid::HidApi& api, hid::HANDLE handle, std::uint16_t featureLength,
                          const std::string& name, std::string_view serial) {
  hid::PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!api.HidD_GetPreparsedData(handle, &preparsed)) return "no preparsed data";
  hid::HIDP_CAPS caps{};
  const auto status = api.HidP_GetCaps(preparsed, &caps);
  api.HidD_FreePreparsedData(preparsed);
  if (status != hid::kHidpStatusSuccess) return "HidP_GetCaps failed";
  if (caps.FeatureReportByteLength != featureLength)
    return "feature length " + std::to_string(caps.FeatureReportByteLength) + ", expected " +
           std::to_string(featureLength);
  if (caps.UsagePage != 0xFF00 || caps.Usage != 1) return "wrong usage page or usage";
  std::cout << "caps feature=" << caps.FeatureReportByteLength << '\n';
  std::array<std::uint8_t, 102> text{};
  if (!api.HidD_GetManufacturerString(handle, text.data(), hid::kStringQueryBytes))
    return "no manufacturer string";
  std::cout << "manufacturer \"" << Utf16Text(text) << "\"\n";
  if (Utf16Text(text) != name) return "manufacturer \"" + Utf16Text(text) + "\"";
  text = {};
  if (!api.HidD_GetSerialNumberString(handle, text.data(), hid::kStringQueryBytes))
    return "no serial number string";
  std::cout << "serial \"" << Utf16Text(text) << "\"\n";
  if (Utf16Text(text) != serial) return "serial number \"" + Utf16Text(text) + "\"";
  return {};
}

hid::HANDLE Open(hid::HidApi& api, const std::string& node) {
  return api.CreateFileA(node.c_str(), hid::kGenericRead | hid::kGenericWrite,
                         hid::kFileShareRead | hid::kFileShareWrite, nullptr, hid::kOpenExisting, 0,
                         nullptr);
}

bool Send(hid::HidApi& api, hid::HANDLE handle, std::vector<std::uint8_t> report) {
  return api.HidD_SetFeature(handle, report.data(), static_cast<hid::ULONG>(report.size())) != 0;
}

// Every call on a handle whose device has gone fails.
std::string CheckStaleHandle(hid::HidApi& api, hid::HANDLE handle, const ProgramTraits& p) {
  hid::HIDD_ATTRIBUTES attributes{sizeof(hid::HIDD_ATTRIBUTES), 0, 0, 0};
  if (api.HidD_GetAttributes(handle, &attributes)) return "attributes of a vanished device";
  std::array<std::uint8_t, 102> text{};
  if (api.HidD_GetSerialNumberString(handle, text.data(), hid::kStringQueryBytes))
    return "a string of a vanished device";
  hid::PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (api.HidD_GetPreparsedData(handle, &preparsed)) return "preparsed data of a vanished device";
  std::vector<std::uint8_t> report(p.dataLength, 0);
  report[0] = p.dataLead;
  if (api.HidD_SetFeature(handle, report.data(), static_cast<hid::ULONG>(report.size())))
    return "a report to a vanished device went out";
  return {};
}

// The backend driver: returns the failure, or empty; fills what the device should have seen.
std::string RunBackendDriver(const Args& a, const std::vector<std::uint8_t>& image,
                             std::vector<kernel_test::ExpectedReport>& expected) {
  const ProgramTraits& p = *a.program;
  auto api = hid::MakeHidrawHidApi();
  const auto appNode =
      WaitForNode(*api, device_settings::kVendorId, p.appPid, p.entryLength, a.waitS);
  if (!appNode) return "device not found in application mode";
  std::cout << "application node " << *appNode << '\n';
  // Held open across the restart, as a program that is slow to close would: the device
  // comes back under another node number, and the stale handle must fail, not reach it.
  Device stale(*api, Open(*api, *appNode));
  {
    Device dev(*api, Open(*api, *appNode));
    if (dev.get() == hid::InvalidHandle()) return "cannot open " + *appNode;
    if (auto failure = CheckIdentity(*api, dev.get(), p.entryLength, DeviceName(p), p.serial);
        !failure.empty())
      return failure;
    auto wrongGuard = p.guard;
    wrongGuard[2] ^= 0xFF;
    if (Send(*api, dev.get(), EntryReport(p, wrongGuard)))
      return "an entry report with a wrong guard was reported as accepted";
    expected.push_back({"application", EntryReport(p, wrongGuard), false});
    if (!Send(*api, dev.get(), EntryReport(p, p.guard))) return "entry report refused";
    expected.push_back({"application", EntryReport(p, p.guard), true});
  }
  const auto bootNode =
      WaitForNode(*api, device_settings::kVendorId, p.bootPid, p.dataLength, a.waitS);
  if (!bootNode) return "device not found in bootloader mode";
  std::cout << "bootloader node " << *bootNode << '\n';
  if (*bootNode == *appNode) return "the restarted device kept the node still held open";
  if (auto failure = CheckStaleHandle(*api, stale.get(), p); !failure.empty()) return failure;
  Device dev(*api, Open(*api, *bootNode));
  if (auto failure =
          CheckIdentity(*api, dev.get(), p.dataLength, DeviceName(p) + " Bootloader", p.serial);
      !failure.empty())
    return failure;
  for (const auto& report : ExpectedData(a, image)) {
    if (Send(*api, dev.get(), report.bytes) != report.accepted)
      return report.accepted ? "a data report was refused" : "a refused report was accepted";
    expected.push_back(report);
  }
  return {};
}

// ---- The real programs --------------------------------------------------------------------

// A program folder of its own, removed at the end of the case.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kernel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProgramRun {
  std::vector<std::string> upgradeCaptions;  // every caption the upgrade button was given
  std::map<std::string, std::string, std::less<>> finalCaptions;
  bool closed = false;
  bool destroyed = false;
};

constexpr std::array<std::string_view, 4> kIdentityLabels{"lblManuf", "lblProduct", "lblVersion",
                                                          "lblSerialNumber"};

// What the user does once the window has loaded.
enum class UserActions {
  kUpgrade,          // clicks "Upgrade Firmware"
  kUpgradeAndClose,  // clicks it, then closes the window (a click that does nothing)
  kClose,            // only closes the window
};

template <typename Form>
ProgramRun RunProgram(const ui::Form& layout, std::string_view upgradeButton,
                      const std::filesystem::path& folder, UserActions actions,
                      const std::string& caseName, unsigned deadlineS) {
  sim::Timeline timeline;
  auto window = std::make_unique<sim::HeadlessWindow>(layout, &timeline);
  sim::HeadlessWindow& headless = *window;
  updater::Platform platform;
  platform.hid = hid::MakeHidrawHidApi();
  platform.window = std::move(window);
  platform.codePage = std::make_unique<device_link::Windows1252CodePage>();
  platform.timer = std::make_unique<update_protocol::TimerPrecision>();
  platform.programFolder = folder;

  ProgramRun run;
  // The programs wait for the device without limit. A run still going after the deadline
  // shows what it got to and fails, rather than being killed without a word.
  const auto deadline = Clock::now() + std::chrono::seconds(deadlineS);
  const std::string prefix = "ui " + std::string(upgradeButton) + ".caption=";
  headless.OnEventPass([&](sim::HeadlessWindow&, int) {
    if (Clock::now() < deadline) return;
    for (const auto& event : timeline.Matching(prefix))
      std::cout << "caption " << upgradeButton << " " << event.substr(prefix.size()) << '\n';
    std::cout << "RESULT " << caseName << " FAIL: still running after " << deadlineS << " s"
              << std::endl;
    std::_Exit(1);
  });
  {
    Form form(platform);
    form.Load();
    if (actions != UserActions::kClose) headless.PostClick(upgradeButton);
    if (actions != UserActions::kUpgrade) headless.PostClose();
    platform.window->RunUntilClosed();
    run.closed = !platform.window->IsOpen();
    run.destroyed = headless.WasDestroyed();
    for (const auto label : kIdentityLabels)
      run.finalCaptions.emplace(std::string(label), headless.Caption(label));
  }
  for (const auto& event : timeline.Matching(prefix)) {
    run.upgradeCaptions.push_back(event.substr(prefix.size()));
    std::cout << "caption " << upgradeButton << " " << event.substr(prefix.size()) << '\n';
  }
  for (const auto& [label, caption] : run.finalCaptions)
    std::cout << "caption " << label << " \"" << caption << "\"\n";
  std::cout << "ended: window " << (run.closed ? "closed" : "open")
            << (run.destroyed ? ", destroyed" : "") << '\n';
  return run;
}

std::vector<std::string> ExpectedUpgradeCaptions(const Args& a) {
  if (a.absent) return {};
  if (a.program == &kZuzev) return {"\"Please wait...\""};
  std::vector<std::string> captions{"\"Switching to bootloader...\"", "\"Updating firmware...\""};
  if (a.rejectIndex != 0) captions.push_back("\"Updating firmware...\"");
  captions.push_back("\"Finishing...\"");
  return captions;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return "[" + out + "]";
}

// The program driver: returns the failure, or empty; fills what the device should have seen.
std::string RunProgramDriver(const Args& a, const std::vector<std::uint8_t>& image,
                             std::vector<kernel_test::ExpectedReport>& expected) {
  TempFolder folder;
  if (folder.path().empty()) return "cannot make a program folder";
  {
    std::ofstream file(folder.path() / std::string(a.program->imageFile), std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    if (!file) return "cannot write the image";
  }
  const bool zuzev = a.program == &kZuzev;
  // Without a device the click does nothing and the window would wait for the user.
  const UserActions actions = a.absent ? UserActions::kUpgradeAndClose : UserActions::kUpgrade;
  const ProgramRun run =
      zuzev ? RunProgram<zuzev::FrmMain>(zuzev::Layout(), zuzev::kUpgradeButton, folder.path(),
                                         actions, a.caseName, a.deadlineS)
            : RunProgram<orvex::FrmMain>(orvex::Layout(), orvex::kUpgradeButton, folder.path(),
                                         actions, a.caseName, a.deadlineS);
  if (!run.closed || !run.destroyed) return "the window did not close and end";
  if (run.upgradeCaptions != ExpectedUpgradeCaptions(a))
    return "upgrade button captions " + Join(run.upgradeCaptions) + ", expected " +
           Join(ExpectedUpgradeCaptions(a));
  if (a.absent) {
    for (const auto& [label, caption] : run.finalCaptions)
      if (!caption.empty() && caption != " ")
        return label + " shows \"" + caption + "\" without a device";
    return {};
  }
  const auto serial = run.finalCaptions.find("lblSerialNumber");
  const std::string wantSerial =
      " " + (a.expectSerial.empty() ? std::string(a.program->serial) : a.expectSerial);
  if (serial == run.finalCaptions.end() || serial->second != wantSerial)
    return "serial number shows \"" + (serial == run.finalCaptions.end() ? "" : serial->second) +
           "\", expected \"" + wantSerial + "\"";
  expected.push_back({"application", EntryReport(*a.program, a.program->guard), true});
  if (!a.secondLogPath.empty() && zuzev) return {};  // the records went to the second device
  for (auto& report : ExpectedData(a, image)) expected.push_back(std::move(report));
  return {};
}

// ---- The console programs -------------------------------------------------------------------

// The machine's console, with what the program printed kept for the check.
class KeptConsole final : public cli::Console {
 public:
  explicit KeptConsole(std::unique_ptr<cli::Console> system) : system_(std::move(system)) {}
  std::unique_ptr<hid::HidApi> TakeHid() override { return system_->TakeHid(); }
  std::unique_ptr<device_link::CodePage> TakeCodePage() override { return system_->TakeCodePage(); }
  std::unique_ptr<update_protocol::TimerPrecision> TakeTimer() override {
    return system_->TakeTimer();
  }
  std::filesystem::path ProgramFolder() const override { return system_->ProgramFolder(); }
  const device_link::OpenProblems& OpenProblems() const override { return system_->OpenProblems(); }
  std::string NoAccessHelp() const override { return system_->NoAccessHelp(); }
  const cli::InterruptRequest& Interrupt() const override { return system_->Interrupt(); }
  void BeginBusy(std::string_view reason) override { system_->BeginBusy(reason); }
  void EndBusy() override { system_->EndBusy(); }
  void Out(std::string_view text) override {
    printed += text;
    system_->Out(text);
  }
  void Err(std::string_view text) override {
    printed += text;
    system_->Err(text);
  }
  bool OutputFailed() const override { return system_->OutputFailed(); }
  void RecordForRecovery(std::string_view line) override {
    printed += std::string(line) + "\n";
    system_->RecordForRecovery(line);
  }
  bool ErrIsTerminal() const override { return false; }
  std::uint64_t NowMs() const override { return system_->NowMs(); }
  std::int64_t UnixTimeMs() const override { return system_->UnixTimeMs(); }

  std::string printed;

 private:
  std::unique_ptr<cli::Console> system_;
};

// The cli driver: returns the failure, or empty; fills what the device should have seen.
std::string RunCliDriver(const Args& a, const std::vector<std::uint8_t>& image,
                         std::vector<kernel_test::ExpectedReport>& expected) {
  if (a.asUid && (::setgid(*a.asUid) != 0 || ::setuid(*a.asUid) != 0))
    return "cannot become user " + std::to_string(*a.asUid);
  TempFolder folder;
  if (folder.path().empty()) return "cannot make a folder for the image";
  const std::filesystem::path imageFile = folder.path() / "image.bin";
  {
    std::ofstream file(imageFile, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    if (!file) return "cannot write the image";
  }
  std::vector<std::string> args = a.cliArgs;
  if (!args.empty() && (args.front() == "update" || args.front() == "load")) {
    args.push_back("--image");
    args.push_back(imageFile.string());
  }
  KeptConsole console(cli::MakeSystemConsole());
  const cli::ConsoleProgram& program =
      a.program == &kZuzev ? cli::ZuzevConsole() : cli::OrvexUpdateConsole();
  // Every device of the case is there before the command looks.
  {
    auto api = hid::MakeHidrawHidApi();
    const device_link::Windows1252CodePage codePage;
    const auto end = Clock::now() + std::chrono::seconds(a.waitS);
    while (device_link::ListAcceptedDevices(*api, program.settings.matchRule, codePage,
                                            console.OpenProblems())
               .size() < a.expectDevices) {
      if (Clock::now() >= end)
        return "fewer served devices than " + std::to_string(a.expectDevices);
      api->Sleep(50);
    }
  }
  const int exitCode = cli::RunConsoleProgram(program, args, console);
  std::cout << "exit code " << exitCode << '\n';
  if (exitCode != a.expectExit)
    return "exit code " + std::to_string(exitCode) + ", expected " + std::to_string(a.expectExit);
  if (!a.expectOutput.empty() && console.printed.find(a.expectOutput) == std::string::npos)
    return "the output lacks \"" + a.expectOutput + "\"";
  if (a.sends == "update")
    expected.push_back({"application", EntryReport(*a.program, a.program->guard), true});
  if (a.sends != "none")
    for (auto& report : ExpectedData(a, image)) expected.push_back(std::move(report));
  return {};
}

// What the second of two served devices receives, the first listed first. Each program
// restarts the first device it accepts. Zuzev, frozen in its wait, takes the first accepted
// device it finds while the first is away, the second, still in its application, and streams
// every record to it, which refuses them; the first is left in its bootloader. OrvexUpdate
// streams to the first once it is back in its bootloader; while that restarts again, the
// search after the transfer finds the second and the program ends done, the second's identity
// on its panel (--expect-serial), having sent the second nothing.
std::vector<kernel_test::ExpectedReport> SecondDeviceReports(
    const Args& a, const std::vector<std::uint8_t>& image) {
  std::vector<kernel_test::ExpectedReport> out;
  if (a.program != &kZuzev) return out;
  for (std::size_t k = 0; k < image.size() / kRecordBytes; ++k)
    out.push_back({"application", DataReport(*a.program, image, k), false});
  return out;
}

// ---- A real USB device's identity -------------------------------------------------------

std::string VersionText(std::uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, " %d.%X", static_cast<std::int8_t>(version >> 8),
                static_cast<unsigned>(version & 0xFF));
  return text;
}

// The identity driver: a USB device (a gadget on the guest's virtual bus) read through the
// backend, then shown by the program's identity panel.
std::string RunIdentityDriver(const Args& a) {
  const ProgramTraits& p = *a.program;
  const std::uint16_t pid = a.pid.value_or(p.appPid);
  auto api = hid::MakeHidrawHidApi();
  const auto node = WaitForNode(*api, device_settings::kVendorId, pid, p.entryLength, a.waitS);
  if (!node) return "USB device not found";
  {
    Device dev(*api, Open(*api, *node));
    hid::HIDD_ATTRIBUTES attributes{sizeof(hid::HIDD_ATTRIBUTES), 0, 0, 0};
    if (!api->HidD_GetAttributes(dev.get(), &attributes)) return "no attributes";
    if (attributes.VersionNumber != a.expectVersion)
      return "version " + std::to_string(attributes.VersionNumber) + ", expected " +
             std::to_string(a.expectVersion);
    using Query = hid::Result (hid::HidApi::*)(hid::HANDLE, void*, hid::ULONG);
    const std::array<std::pair<Query, const std::string*>, 3> queries{{
        {&hid::HidApi::HidD_GetManufacturerString, &a.expectManufacturer},
        {&hid::HidApi::HidD_GetProductString, &a.expectProduct},
        {&hid::HidApi::HidD_GetSerialNumberString, &a.expectSerial},
    }};
    for (const auto& [query, want] : queries) {
      std::array<std::uint8_t, 102> text{};
      if (!((*api).*query)(dev.get(), text.data(), hid::kStringQueryBytes))
        return "a string query failed";
      std::cout << "string \"" << Utf16Text(text) << "\"\n";
      if (Utf16Text(text) != *want)
        return "string \"" + Utf16Text(text) + "\", expected \"" + *want + "\"";
    }
  }
  TempFolder folder;
  const ProgramRun run =
      a.program == &kZuzev
          ? RunProgram<zuzev::FrmMain>(zuzev::Layout(), zuzev::kUpgradeButton, folder.path(),
                                       UserActions::kClose, a.caseName, a.deadlineS)
          : RunProgram<orvex::FrmMain>(orvex::Layout(), orvex::kUpgradeButton, folder.path(),
                                       UserActions::kClose, a.caseName, a.deadlineS);
  const std::map<std::string, std::string, std::less<>> panel{
      {"lblManuf", " " + a.expectManufacturer},
      {"lblProduct", " " + a.expectProduct},
      {"lblVersion", VersionText(a.expectVersion)},
      {"lblSerialNumber", " " + a.expectSerial}};
  if (run.finalCaptions != panel) return "the identity panel shows something else";
  return {};
}

// Each device the emulator created, in either mode, had a descriptor of the expected size.
std::string CheckDescriptorSizes(const kernel_test::EmulatorLog& log, std::size_t bytes) {
  const std::string want = "descriptor=" + std::to_string(bytes);
  unsigned created = 0;
  for (const auto& event : log.events) {
    if (!event.starts_with("created ")) continue;
    ++created;
    if (!event.ends_with(" " + want)) return "the emulator created \"" + event + "\", not " + want;
  }
  return created >= 2 ? "" : "the emulator created " + std::to_string(created) + " devices";
}

std::string CheckLog(const Args& a, const std::string& path,
                     const std::vector<kernel_test::ExpectedReport>& expected) {
  std::string error;
  const auto log = kernel_test::ReadEmulatorLog(path, error);
  if (!log) return error;
  if (a.expectDescriptorBytes)
    if (auto wrong = CheckDescriptorSizes(*log, *a.expectDescriptorBytes); !wrong.empty())
      return wrong;
  if (auto difference = kernel_test::CompareReports(*log, expected); !difference.empty())
    return difference;
  return {};
}

int Report(const Args& a, const std::string& failure) {
  if (failure.empty()) {
    std::cout << "RESULT " << a.caseName << " PASS\n";
    return 0;
  }
  std::cout << "RESULT " << a.caseName << " FAIL: " << failure << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = ParseArgs(argc, argv);
  if (!args) {
    std::cerr << "usage: kernel-test-runner --case=NAME --program=zuzev|orvex "
                 "--driver=backend|program|identity|cli --log=EMULATOR_LOG "
                 "[--second-log=EMULATOR_LOG] [--image-bytes=N | --image=FILE] [--reject=K] "
                 "[--cli-args=\"COMMAND OPTION...\" --expect-exit=N --sends=update|load|none "
                 "--expect-output=TEXT --as-uid=N] "
                 "[--absent] [--expect-serial=TEXT] [--expect-descriptor-bytes=N] [--wait-s=N] "
                 "[--deadline-s=N]\n";
    return 2;
  }
  const auto image =
      args->imagePath.empty() ? MakeImage(args->imageBytes) : ReadImage(args->imagePath);
  if (image.empty()) {
    std::cerr << "kernel-test-runner: cannot read the image " << args->imagePath << "\n";
    return 2;
  }
  std::vector<kernel_test::ExpectedReport> expected;
  std::string failure;
  if (args->driver == "backend") {
    failure = RunBackendDriver(*args, image, expected);
  } else if (args->driver == "identity") {
    failure = RunIdentityDriver(*args);
  } else if (args->driver == "program") {
    failure = RunProgramDriver(*args, image, expected);
  } else if (args->driver == "cli") {
    failure = RunCliDriver(*args, image, expected);
  } else {
    failure = "unknown driver " + args->driver;
  }
  if (failure.empty() && !args->logPath.empty()) failure = CheckLog(*args, args->logPath, expected);
  if (failure.empty() && !args->secondLogPath.empty()) {
    failure = CheckLog(*args, args->secondLogPath, SecondDeviceReports(*args, image));
    if (!failure.empty()) failure = "the second device: " + failure;
  }
  return Report(*args, failure);
}
