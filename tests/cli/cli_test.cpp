// The console programs on the simulator: every command, option and exit code, the choice among
// several devices, the bounded waits, the interrupt, the factory mode, and that a console
// update sends the device exactly what the window's sends, at the same moments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/sha256.h"
#include "cli/console_programs.h"
#include "cli/json_line.h"
#include "cli/results.h"
#include "cli/safe_text.h"
#include "device_link/device_list.h"
#include "device_settings.h"
#include "program_settings.h"
#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_fixtures.h"
#include "tests/support/sim_guard.h"
#include "tests/support/temp_folder.h"

#ifndef CLI_JSON_LINES_DIR
#error "the build names the folder for the JSON lines"
#endif

namespace {

using sim::Program;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::ImageByte;
using testing_support::TempFolder;
namespace ds = device_settings;

// What the simulator says of an interface that would not open: the IDs its path names, and
// no access.
class SimOpenProblems final : public device_link::OpenProblems {
 public:
  // Reads the IDs out of the path text alone, without opening anything. That is how a device that
  // refuses to open can still be recognised as a served one, while the refusing keyboard in the
  // list test, with other IDs in its path, is left out.
  std::optional<device_link::UsbIds> IdsOf(const std::string& path) const override {
    return device_link::IdsInInterfacePath(path);
  }
  device_link::OpenFailure WhyNotOpened(const std::string& path) const override {
    // The true marks the failure as one of access. The tests see it again as "no_access":true in
    // the JSON line and as the exit code kExitNoAccess.
    return {"no access to " + path, true};
  }
};

// The console's HID platform, which the run owns, in front of the test's virtual one, which
// outlives the run so that the test can look at it afterwards.
class HidInFront final : public hid::HidApi {
 public:
  // The platform behind is borrowed, not owned. TakeHid makes a new forwarder for the run, and
  // when the run destroys it the virtual platform keeps its handle records, which ExpectCleanEnd
  // then reads.
  explicit HidInFront(hid::HidApi& behind) : h_(behind) {}
  void HidD_GetHidGuid(hid::GUID* g) override { h_.HidD_GetHidGuid(g); }
  hid::HDEVINFO SetupDiGetClassDevsA(const hid::GUID* g, const char* e, hid::HWND p,
                                     hid::DWORD f) override {
    return h_.SetupDiGetClassDevsA(g, e, p, f);
  }
  hid::Result SetupDiEnumDeviceInterfaces(hid::HDEVINFO s, void* d, const hid::GUID* g,
                                          hid::DWORD i,
                                          hid::SP_DEVICE_INTERFACE_DATA* data) override {
    return h_.SetupDiEnumDeviceInterfaces(s, d, g, i, data);
  }
  hid::Result SetupDiGetDeviceInterfaceDetailA(hid::HDEVINFO s, hid::SP_DEVICE_INTERFACE_DATA* i,
                                               hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* d,
                                               hid::DWORD size, hid::DWORD* needed,
                                               void* info) override {
    return h_.SetupDiGetDeviceInterfaceDetailA(s, i, d, size, needed, info);
  }
  hid::Result SetupDiDestroyDeviceInfoList(hid::HDEVINFO s) override {
    return h_.SetupDiDestroyDeviceInfoList(s);
  }
  hid::HANDLE CreateFileA(const char* n, hid::DWORD a, hid::DWORD m, hid::SECURITY_ATTRIBUTES* s,
                          hid::DWORD c, hid::DWORD f, hid::HANDLE t) override {
    return h_.CreateFileA(n, a, m, s, c, f, t);
  }
  hid::Result HidD_GetAttributes(hid::HANDLE d, hid::HIDD_ATTRIBUTES* a) override {
    return h_.HidD_GetAttributes(d, a);
  }
  hid::Result HidD_GetPreparsedData(hid::HANDLE d, hid::PHIDP_PREPARSED_DATA* p) override {
    return h_.HidD_GetPreparsedData(d, p);
  }
  hid::NTSTATUS HidP_GetCaps(hid::PHIDP_PREPARSED_DATA p, hid::HIDP_CAPS* c) override {
    return h_.HidP_GetCaps(p, c);
  }
  hid::Result HidD_FreePreparsedData(hid::PHIDP_PREPARSED_DATA p) override {
    return h_.HidD_FreePreparsedData(p);
  }
  hid::Result HidD_SetFeature(hid::HANDLE d, void* b, hid::ULONG l) override {
    return h_.HidD_SetFeature(d, b, l);
  }
  hid::Result HidD_GetManufacturerString(hid::HANDLE d, void* b, hid::ULONG l) override {
    return h_.HidD_GetManufacturerString(d, b, l);
  }
  hid::Result HidD_GetProductString(hid::HANDLE d, void* b, hid::ULONG l) override {
    return h_.HidD_GetProductString(d, b, l);
  }
  hid::Result HidD_GetSerialNumberString(hid::HANDLE d, void* b, hid::ULONG l) override {
    return h_.HidD_GetSerialNumberString(d, b, l);
  }
  hid::Result CloseHandle(hid::HANDLE o) override { return h_.CloseHandle(o); }
  void Sleep(hid::DWORD ms) override { h_.Sleep(ms); }
  // The error code is kept by the platform behind, so asking through the forwarder gives the code
  // that the last failed call left there.
  hid::DWORD GetLastError() override { return h_.GetLastError(); }

 private:
  hid::HidApi& h_;
};

// A code page that reads each code as the code point of the same number, C1 controls too.
class Latin1CodePage final : public device_link::CodePage {
 public:
  // Turns each single byte into the UTF-8 of the code point with the same number, so no byte is
  // dropped or replaced. Bytes from 0x80 to 0x9F come out as real C1 control characters, which the
  // output code must then escape.
  std::string ToUtf8(std::string_view singleByteText) const override {
    std::string out;
    for (const char c : singleByteText) {
      // A plain char may be signed; without the cast 0x9B would be a negative number, pass the
      // test for less than 0x80 and be copied out as a lone byte that is no UTF-8.
      const auto code = static_cast<unsigned char>(c);
      if (code < 0x80) {
        out += c;
      } else {
        // Two UTF-8 bytes hold the top two bits and the low six. For 0x9B the shift gives 2 and
        // the mask 0x1B, so the bytes are 0xC2 0x9B; the largest code, 0xFF, gives 0xC3 0xBF.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    }
    return out;
  }
};

// A console held in memory and run on the virtual clock. Both streams collect in strings, device
// calls go to one VirtualHid that lives as long as the console, and the public fields let a test
// choose the terminal, failing streams and the interrupt before it starts the run. It is its own
// InterruptRequest, so Interrupt hands back the console itself.
class SimConsole final : public cli::Console, public cli::InterruptRequest {
 public:
  SimConsole(sim::Timeline& timeline, std::filesystem::path folder)
      : timeline_(timeline), folder_(std::move(folder)), hid_(timeline) {}

  sim::VirtualHid& Hid() { return hid_; }

  std::unique_ptr<hid::HidApi> TakeHid() override { return std::make_unique<HidInFront>(hid_); }
  std::unique_ptr<device_link::CodePage> TakeCodePage() override {
    if (latin1) return std::make_unique<Latin1CodePage>();
    return std::make_unique<device_link::Windows1252CodePage>();
  }
  std::unique_ptr<update_protocol::TimerPrecision> TakeTimer() override {
    return std::make_unique<update_protocol::TimerPrecision>();
  }
  std::filesystem::path ProgramFolder() const override { return folder_; }
  const device_link::OpenProblems& OpenProblems() const override { return problems_; }
  std::string NoAccessHelp() const override { return "install the rule"; }
  const cli::InterruptRequest& Interrupt() const override { return *this; }
  // Without a condition there is no interrupt. A condition is evaluated afresh at each poll, so
  // some tests also use it as a hook that runs during a transfer: they unplug the device there and
  // return false.
  bool Requested() const override { return interruptWhen && interruptWhen(); }
  // A stream that fails takes nothing from then on, as the system's streams do.
  void Out(std::string_view text) override {
    // While outFails is set the text is dropped, and outFailed then stays set for good, so
    // OutputFailed still tells of the loss at the end of the run, however much was written before
    // or after it.
    if (!outFails) out += text;
    outFailed = outFailed || outFails;
  }
  void Err(std::string_view text) override {
    if (!errFails) err += text;
    errFailed = errFailed || errFails;
  }
  bool OutputFailed() const override { return outFailed || errFailed; }
  void RecordForRecovery(std::string_view line) override {
    // The line is tried on the error stream first. Err updates errFailed before the next line
    // looks at it, so a stream that fails on this very line still gets the line into systemLog.
    Err(std::string(line) + "\n");
    if (errFailed) systemLog.emplace_back(line);
  }
  bool ErrIsTerminal() const override { return terminal; }
  int TerminalColumns() const override { return columns; }
  std::uint64_t NowMs() const override {
    // Counts the reads made through the console and leaves out the simulator's own use of the
    // timeline. The field is mutable because reading the clock is a const call. The large image
    // test uses the count to show that records between two drawings cost no clock read.
    ++clockReads;
    return timeline_.Now();
  }
  // A fixed day, as the virtual clock has one.
  std::int64_t UnixTimeMs() const override {
    // The constant is midnight UTC on 2027-01-01 in milliseconds since 1970. A line written 4 s
    // into a run therefore bears the time 2027-01-01T00:00:04Z, the same on each run of the tests.
    return 1'798'761'600'000 + static_cast<std::int64_t>(timeline_.Now());
  }

  std::string out;
  std::string err;
  bool latin1 = false;  // the device's codes 0x80 to 0x9F read as C1 controls
  bool outFails = false;
  bool errFails = false;
  std::vector<std::string> systemLog;
  bool terminal = false;
  int columns = kDefaultColumns;
  mutable int clockReads = 0;
  std::function<bool()> interruptWhen;

 private:
  sim::Timeline& timeline_;
  std::filesystem::path folder_;
  sim::VirtualHid hid_;
  SimOpenProblems problems_;
  bool outFailed = false;
  bool errFailed = false;
};

// The n-th device of a kind: its own paths and serial number.
sim::UpdatableDeviceConfig NthDevice(Program program, int n, std::size_t imageBytes) {
  // Starts from the settings the program serves and changes just what the tests rely on. Callers
  // may override any of it afterwards through the tune function of AddDevice.
  sim::UpdatableDeviceConfig c = sim::ServedDeviceConfig(program);
  const std::string tail = "&0&000" + std::to_string(n);
  // The application and the bootloader of one unit get the same serial number and the same path
  // tail, so that after the restart the unit can still be told from its neighbours.
  for (sim::InterfaceState* s : {&c.application, &c.bootloader}) {
    // Swaps seven characters for a tail that is just as long while n is a single digit: for n = 2,
    // "&0&0000" becomes "&0&0002". The served path must contain that text, since replace throws
    // out_of_range when find gives npos.
    s->path.replace(s->path.find("&0&0000"), 7, tail);
    s->serial = sim::Utf16("SD-000" + std::to_string(n));
  }
  // A record carries 40 bytes of the image, so the usual 200 bytes make 5 records. Tests set a
  // smaller number to make the device leave before the transfer is over, or 0 to keep it in its
  // bootloader.
  c.recordsPerImage = imageBytes / 40;
  // With Zuzev's search every 500 ms, a restart of 700 ms means that the look at 500 ms finds
  // nothing and the one at 1000 ms finds the bootloader. The tests thus pass through at least one
  // look in vain.
  c.restartToBootloaderMs = 700;
  c.restartToApplicationMs = 900;
  // The high byte is the major and the low byte the minor number: 0x0105 is shown as 1.5, and the
  // 0x0106 that ComesBackNewer sets as 1.6.
  c.application.version = 0x0105;
  return c;
}

// Once the device has left its application, the application it comes back as is newer.
void ComesBackNewer(sim::UpdatableDevice& device, std::uint64_t nowMs) {
  // Meant to be called at each sleep of the run. Waiting until the device has left its application
  // keeps the version read before the update at 1.5; what is read afterwards is 1.6, so a test can
  // tell a fresh reading from a remembered one. Calling it again changes nothing more.
  if (device.EntryReportsAccepted() > 0 && device.ModeAt(nowMs) != sim::DeviceMode::Application)
    device.Application().version = 0x0106;
}

// Holds what one program run needs: an image folder, a virtual clock, a console with its platform,
// and the guard over both. A test adds devices, sets the console's fields, calls Run and then
// reads the streams, the events and the devices. Devices may also be added from the sleeper while
// the run is going on.
class CliRun {
 public:
  explicit CliRun(Program program, std::size_t imageBytes = 200)
      : program_(program), imageBytes_(imageBytes), console_(timeline_, folder_.Path()) {
    folder_.WriteImage(ImageName(), imageBytes);
  }

  sim::UpdatableDevice& AddDevice(int n = 0,
                                  std::function<void(sim::UpdatableDeviceConfig&)> tune = {}) {
    sim::UpdatableDeviceConfig c = NthDevice(program_, n, imageBytes_);
    // The tune function comes last so that it can override anything NthDevice has set. The
    // reference returned by AddDevice stays valid after the run, because the platform keeps the
    // device in a shared pointer.
    if (tune) tune(c);
    return console_.Hid().Add(std::make_shared<sim::UpdatableDevice>(c));
  }

  int Run(std::vector<std::string> args) {
    // Looks for the option in the arguments themselves, so the lines of each JSON run are kept for
    // the schema check whatever its exit code is, without the test having to ask for it.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    const cli::ConsoleProgram& p =
        program_ == Program::Zuzev ? cli::ZuzevConsole() : cli::OrvexUpdateConsole();
    exitCode_ = cli::RunConsoleProgram(p, args, console_);
    if (json) KeepJsonLines();
    return exitCode_;
  }

  std::string ImageName() const { return program_ == Program::Zuzev ? "Zuzev.bin" : "orvex.bin"; }
  std::filesystem::path Folder() const { return folder_.Path(); }
  SimConsole& console() { return console_; }
  sim::Timeline& timeline() { return timeline_; }
  sim::VirtualHid& hid() { return console_.Hid(); }
  const std::string& out() const { return console_.out; }
  const std::string& err() const { return console_.err; }
  testing_support::SimulatorGuard& guard() { return guard_; }

  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(console_.out);
    // Output that does not end in a line feed still gives its last piece as a line, and empty
    // output gives no line at all, so the number of lines can be compared directly.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The JSON lines whose event is the one given.
  std::vector<std::string> Events(std::string_view event) const {
    std::vector<std::string> found;
    // The event must be the first key of the line. The closing quote in the pattern keeps one
    // event name from matching another that merely begins with it.
    for (const std::string& line : OutLines())
      if (line.starts_with("{\"event\":\"" + std::string(event) + "\"")) found.push_back(line);
    return found;
  }

  // Every handle opened was released exactly once, and the platform saw no misuse.
  void ExpectCleanEnd() {
    EXPECT_THAT(hid().Errors(), IsEmpty());
    // A count of 0 would be a handle that was left open, 2 one that was closed twice. The count is
    // checked for handles of passed-over devices as well.
    for (const auto& h : hid().Handles()) EXPECT_EQ(h.releases, 1) << "h" << h.number;
    EXPECT_EQ(hid().LivePreparsedData(), 0u);
    EXPECT_EQ(hid().LiveDeviceInfoSets(), 0u);
  }

 private:
  // Every JSON line of every test goes to one file a test, which the schema check reads.
  void KeepJsonLines() const {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Names a file after the suite and the test. Names of parameterised tests contain slashes,
    // which would otherwise be taken for folders, so they are turned into underscores first.
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    std::filesystem::create_directories(CLI_JSON_LINES_DIR);
    // The test's first run replaces what an earlier run of the suite left.
    static std::set<std::string> written;
    // The static set outlives the single run: the first insertion of a name returns true and
    // empties the file, a later one returns false and appends. A test that makes several JSON runs
    // thus keeps the lines of all of them.
    const bool first = written.insert(name).second;
    std::ofstream(std::filesystem::path(CLI_JSON_LINES_DIR) / (name + ".jsonl"),
                  first ? std::ios::trunc : std::ios::app)
        << console_.out;
  }

  Program program_;
  std::size_t imageBytes_;
  TempFolder folder_;
  sim::Timeline timeline_;
  // The order of the members matters. They are built from top to bottom, so the clock and the
  // folder exist before the console takes them. The guard comes after both things it refers to and
  // is destroyed before them.
  SimConsole console_;
  testing_support::SimulatorGuard guard_{timeline_, console_.Hid()};
  int exitCode_ = -1;
};

std::size_t DataReports(const sim::UpdatableDevice& d) { return d.DataReportsReceived(); }

// ---------------------------------------------------------------------------------------------
// The command line

struct UsageCase {
  const char* what;
  Program program;
  std::vector<std::string> args;
  // Part of the single line expected on the error stream, chosen so that it names the argument
  // that was wrong.
  const char* says;
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitOneWithOneLineThatSaysWhatWasWrongAndTouchNothing) {
  const UsageCase& c = GetParam();
  CliRun run(c.program);
  run.AddDevice();
  EXPECT_EQ(run.Run(c.args), cli::kExitUsage);
  EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n'), 1) << run.err();
  EXPECT_THAT(run.err(), HasSubstr(c.says));
  EXPECT_THAT(run.out(), IsEmpty());
  // Platform calls go onto the timeline, so an empty one shows that the arguments were refused
  // before even a search for devices began. A device is present in each case, so an accepted
  // command would have left traces.
  EXPECT_TRUE(run.timeline().Events().empty()) << "the platform was used";
}

// Covers both ends of the timeout: 0 is refused, and so is 86401, one second more than a day. The
// options that exclude one another and the ones that just one of the two programs knows are here
// too. The last argument turns the case's label into the test's name, which is why the labels are
// plain words without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    testing::Values(
        UsageCase{"NoCommand", Program::Zuzev, {}, "no command"},
        UsageCase{"UnknownCommand", Program::Zuzev, {"flash"}, "unknown command 'flash'"},
        UsageCase{"UnknownOption", Program::Zuzev, {"update", "--force"}, "'--force'"},
        UsageCase{"ListTakesNoImage", Program::Zuzev, {"list", "--image", "x"}, "'--image'"},
        UsageCase{"MissingValue", Program::Zuzev, {"update", "--serial"}, "--serial needs a value"},
        UsageCase{"SerialAndPath",
                  Program::Zuzev,
                  {"update", "--serial", "a", "--path", "b"},
                  "give one of them"},
        UsageCase{"ZuzevHasNoAttempts",
                  Program::Zuzev,
                  {"update", "--attempts", "3"},
                  "makes one attempt"},
        UsageCase{"OrvexHasNoLoad", Program::OrvexUpdate, {"load"}, "no load command"},
        UsageCase{"AttemptsNotANumber",
                  Program::OrvexUpdate,
                  {"update", "--attempts", "x"},
                  "--attempts: 'x'"},
        UsageCase{"NegativeAttempts",
                  Program::OrvexUpdate,
                  {"update", "--attempts", "-1"},
                  "--attempts: '-1'"},
        UsageCase{"ZeroTimeout", Program::Zuzev, {"update", "--timeout", "0"}, "--timeout: '0'"},
        UsageCase{"TimeoutTooLong",
                  Program::Zuzev,
                  {"update", "--timeout", "86401"},
                  "--timeout: '86401'"},
        UsageCase{"RepeatWithSerial",
                  Program::Zuzev,
                  {"update", "--repeat", "--serial", "a"},
                  "--repeat"},
        UsageCase{"RepeatWithoutVerify",
                  Program::OrvexUpdate,
                  {"update", "--repeat", "--no-verify"},
                  "--no-verify"},
        UsageCase{"VersionTakesNothing", Program::Zuzev, {"--version", "list"}, "takes nothing"}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(Cli, HelpAndVersionSayWhatTheProgramIsAndTouchNothing) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    EXPECT_EQ(run.Run({"--help"}), cli::kExitDone);
    EXPECT_THAT(run.out(), HasSubstr("update [--image FILE]"));
    EXPECT_THAT(run.out(), HasSubstr("130 interrupted"));
    // Comparing two truth values checks both directions at once: the load command must be in
    // Zuzev's help and must be absent from Orvex's. The next line does the same for the attempts
    // option, the other way round.
    EXPECT_EQ(run.out().find("load [") != std::string::npos, program == Program::Zuzev);
    EXPECT_EQ(run.out().find("--attempts") != std::string::npos, program == Program::OrvexUpdate);
    CliRun version(program);
    EXPECT_EQ(version.Run({"--version"}), cli::kExitDone);
    EXPECT_THAT(version.out(),
                HasSubstr(std::string(program == Program::Zuzev
                                          ? program_settings::kZuzevConsoleCommand
                                          : program_settings::kOrvexUpdateConsoleCommand) +
                          " "));
    EXPECT_TRUE(run.timeline().Events().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// list

TEST(CliList, NoDeviceExitsTwo) {
  CliRun run(Program::Zuzev);
  EXPECT_EQ(run.Run({"list"}), cli::kExitNoDevice);
  EXPECT_THAT(run.err(), HasSubstr("no device found"));
  CliRun json(Program::Zuzev);
  // With nothing found the JSON run still ends in its "listed" line with both counts at 0, so a
  // script reads a result and not an empty output. The exit code is the same as for the plain run.
  EXPECT_EQ(json.Run({"list", "--json"}), cli::kExitNoDevice);
  EXPECT_THAT(json.OutLines(),
              ElementsAre("{\"event\":\"listed\",\"usable\":0,\"unusable\":0,\"help\":null}"));
}

TEST(CliList, EveryAcceptedDeviceWithItsIdentityAndNoStranger) {
  CliRun run(Program::Zuzev);
  // The stranger can be opened without trouble; its vendor and product IDs are what keep it off
  // the list.
  run.hid().AddInterface(testing_support::Interface("stranger", 0x1234, 0x5678));
  run.AddDevice(1);
  // The accented letters are single bytes in the code page and two bytes in UTF-8, so the output
  // must hold 0xC3 0xA9 for each of them. The test thus notices if the code page is left out.
  run.AddDevice(2, [](auto& c) { c.application.manufacturer = u"Soci\u00e9t\u00e9"; });
  EXPECT_EQ(run.Run({"list"}), cli::kExitDone);
  ASSERT_EQ(run.OutLines().size(), 2u) << run.out();
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", ds::kVendorId, ds::kPidA1);
  EXPECT_THAT(run.OutLines()[0], HasSubstr(ids));
  const std::string keypad = std::string(ds::kDeviceProduct) + " Keypad";
  EXPECT_THAT(run.OutLines()[0], HasSubstr(std::string(ds::kDeviceManufacturer) + " / " + keypad +
                                           "  version 1.5  serial SD-0001"));
  EXPECT_THAT(run.OutLines()[1], HasSubstr("Soci\xC3\xA9t\xC3\xA9 / " + keypad))
      << "device strings through the code page, as UTF-8";
  EXPECT_THAT(run.OutLines()[1], HasSubstr("SD-0002"));
  run.ExpectCleanEnd();
  // One handle for the stranger, which is opened once and then passed over, and a pair for each of
  // the two accepted devices: 1 + 2 + 2 = 5.
  EXPECT_EQ(run.hid().Handles().size(), 5u) << "the stranger's, and two of each device";
}

TEST(CliList, AServedDeviceThatWouldNotOpenIsListedWithTheReasonAndTheFix) {
  CliRun run(Program::OrvexUpdate);
  run.AddDevice(1, [](auto& c) { c.application.faults.openRefused = true; });
  // This interface refuses to open as well, but the IDs in its path are not served ones. It must
  // therefore neither be listed nor be counted as unusable, or any locked keyboard would be
  // reported to the user.
  run.hid().AddInterface([] {
    auto s = testing_support::Refusing("\\\\?\\hid#vid_1111&pid_2222#keyboard");
    return s;
  }());
  EXPECT_EQ(run.Run({"list", "--json"}), cli::kExitNoAccess)
      << "its only device is listed, but may not be opened";
  const auto devices = run.Events("device");
  ASSERT_EQ(devices.size(), 1u) << run.out() << "the keyboard is no served device";
  EXPECT_THAT(devices[0], HasSubstr("\"usable\":false"));
  EXPECT_THAT(devices[0], HasSubstr("\"problem\":\"no access to "));
  EXPECT_THAT(devices[0], HasSubstr("\"no_access\":true"));
  // The version is read from an opened device, so for this one it is null and not a made-up
  // number.
  EXPECT_THAT(devices[0], HasSubstr("\"version\":null"));
  EXPECT_THAT(run.Events("listed")[0], HasSubstr("\"unusable\":1,\"help\":\"install the rule\""));
  CliRun human(Program::OrvexUpdate);
  human.AddDevice(1, [](auto& c) { c.application.faults.openRefused = true; });
  EXPECT_EQ(human.Run({"list"}), cli::kExitNoAccess);
  EXPECT_THAT(human.out(), HasSubstr("cannot be opened: no access to"));
  EXPECT_THAT(human.err(), HasSubstr("install the rule"));
  // The update command meets the same device and must end with the same exit code and the same
  // advice as the list, not with the code for no device at all. The count of 0 reports shows that
  // it tried to send nothing.
  CliRun update(Program::OrvexUpdate);
  update.AddDevice(1, [](auto& c) { c.application.faults.openRefused = true; });
  EXPECT_EQ(update.Run({"update"}), cli::kExitNoAccess);
  EXPECT_THAT(update.err(), HasSubstr("install the rule"));
  EXPECT_THAT(update.err(), HasSubstr("no device that could be opened: no access to"));
  EXPECT_EQ(update.timeline().Count("HidD_SetFeature"), 0u);
}

// ---------------------------------------------------------------------------------------------
// update: the same as the window

// What the device received, each report with its time from the entry report.
std::vector<std::tuple<std::uint64_t, std::vector<std::uint8_t>, bool>> FromTheEntryReport(
    const sim::UpdatableDevice& device) {
  std::vector<std::tuple<std::uint64_t, std::vector<std::uint8_t>, bool>> out;
  if (device.Received().empty()) return out;
  // Window and console reach their first report at different moments of their own clocks, so each
  // time is counted from that report: reports at 1200 and 1900 become 0 and 700. An empty list
  // returns before this line, since front needs an element.
  const std::uint64_t start = device.Received().front().atMs;
  for (const auto& r : device.Received()) out.emplace_back(r.atMs - start, r.bytes, r.accepted);
  return out;
}

void Tune(Program program, sim::UpdatableDeviceConfig& c) {
  // Orvex retries and Zuzev does not, so just Orvex's device refuses its third data report. The
  // comparison then takes in a failed attempt, the wait after it and the repeated transfer.
  if (program == Program::OrvexUpdate) c.rejectDataReports = {3};
}

TEST(CliUpdate, SendsExactlyWhatTheWindowSendsAtTheSameMoments) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    // The window.
    TempFolder folder;
    folder.WriteImage(program == Program::Zuzev ? "Zuzev.bin" : "orvex.bin", 200);
    sim::SimulatedPlatform window(program == Program::Zuzev ? zuzev::Layout() : orvex::Layout(),
                                  folder.Path());
    // Both devices are built from the same settings, so a difference in what they received can
    // come only from the program that sent it.
    auto config = NthDevice(program, 0, 200);
    Tune(program, config);
    auto& windowDevice = window.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
    if (program == Program::Zuzev) {
      zuzev::FrmMain form(window.Get());
      form.Load();
      EXPECT_EQ(form.UpgradeSequence(), update_protocol::TransferOutcome::Done);
    } else {
      orvex::FrmMain form(window.Get());
      form.Load();
      EXPECT_EQ(form.UpgradeSequence(), update_protocol::TransferOutcome::Done);
    }

    // The console.
    CliRun run(program);
    auto& device = run.AddDevice(0, [&](auto& c) { Tune(program, c); });
    // The window ends when its transfer is done, so the console leaves out the wait for the
    // verification. The comparison that follows covers the time, the bytes and the device's answer
    // for each report.
    EXPECT_EQ(run.Run({"update", "--no-verify"}), cli::kExitDone) << run.err();
    EXPECT_EQ(FromTheEntryReport(device), FromTheEntryReport(windowDevice));
    // The virtual clock stops with the run, while the device still needs its 900 ms to restart.
    // Asking for its mode ten seconds later lets the restart take place, so that the next line can
    // count it.
    device.ModeAt(run.timeline().Now() + 10'000);
    EXPECT_EQ(device.RestartsIntoApplication(), 1u);
    run.ExpectCleanEnd();
  }
}

TEST(CliUpdate, SaysTheWindowsCaptionsAndEndsWithTheVerifiedIdentity) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    auto& device = run.AddDevice(0, [&](auto& c) { Tune(program, c); });
    device.Application().version = 0x0105;
    // The sleeper is the test's chance to change the device while the program waits. The wait for
    // the verification sleeps too, so the new version is in place before the device is read again.
    run.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(device, run.timeline().Now()); });
    EXPECT_EQ(run.Run({"update"}), cli::kExitDone) << run.err();
    if (program == Program::Zuzev) {
      EXPECT_THAT(run.err(), HasSubstr("Please wait...\n"));
    } else {
      EXPECT_THAT(run.err(), HasSubstr("Switching to bootloader...\n"));
      EXPECT_THAT(run.err(), HasSubstr("attempt 1 failed: the device refused a record"));
      EXPECT_THAT(run.err(), HasSubstr("Finishing...\n"));
    }
    EXPECT_THAT(run.err(), HasSubstr("waiting for the device that was at"));
    EXPECT_THAT(run.err(), HasSubstr("progress 100%  5/5 records"));
    EXPECT_THAT(run.out(), HasSubstr("done: the device took the whole image"));
    // The version must be the 1.6 set during the wait. Had the program repeated what it read
    // before the update, it would say 1.5 here.
    EXPECT_THAT(run.out(), HasSubstr("version 1.6  serial SD-0000"));
    run.ExpectCleanEnd();
  }
}

TEST(CliUpdate, JsonLinesTellTheWholeRun) {
  CliRun run(Program::OrvexUpdate);
  auto& device = run.AddDevice(0, [](auto& c) { c.rejectDataReports = {2}; });
  run.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(device, run.timeline().Now()); });
  EXPECT_EQ(run.Run({"update", "--json"}), cli::kExitDone);
  EXPECT_THAT(run.err(), IsEmpty());
  std::vector<std::string> events;
  for (const std::string& line : run.OutLines()) {
    ASSERT_TRUE(line.starts_with("{\"event\":\"") && line.ends_with("}")) << line;
    // The opening {"event":" is ten characters long, so the name starts at index 10 and ends
    // before the next quote.
    const std::string event = line.substr(10, line.find('"', 10) - 10);
    // Repeats of the same event in a row count once, so the expected list does not depend on how
    // many progress lines a transfer prints.
    if (events.empty() || events.back() != event) events.push_back(event);
  }
  // The refused second record gives the "attempt_failed" in the middle; after it the run waits and
  // transfers again. The last "waiting" is the one for the verification, which comes before the
  // result.
  EXPECT_THAT(events, ElementsAre("found", "status", "entry_report_sent", "waiting", "status",
                                  "progress", "attempt_failed", "waiting", "status", "progress",
                                  "status", "waiting", "verified", "result"));
  EXPECT_THAT(run.Events("attempt_failed")[0],
              HasSubstr("\"attempt\":1,\"reason\":\"report_rejected\""));
  EXPECT_THAT(run.Events("verified")[0], HasSubstr("\"version\":\"1.6\""));
  EXPECT_THAT(run.Events("result")[0], HasSubstr("\"result\":\"done\",\"exit_code\":0"));
  EXPECT_THAT(run.Events("progress").back(),
              HasSubstr("\"records_sent\":5,\"records_total\":5,\"percent\":100"));
}

TEST(CliUpdate, OnATerminalTheBarIsDrawnInPlace) {
  // Fifty records on a track of 51 cells: half way, 25 * 51 / 50 = 25.5 is cut down to 25 filled
  // cells and leaves 26 dots. Brackets, track and words together come to 79 characters.
  CliRun run(Program::Zuzev, 40 * 50);
  run.AddDevice();
  run.console().terminal = true;
  EXPECT_EQ(run.Run({"update", "--no-verify"}), cli::kExitDone);
  // At 80 columns: 79 characters, the track as wide as the words leave.
  EXPECT_THAT(run.err(), HasSubstr("\r[" + std::string(25, '#') + std::string(26, '.') +
                                   "]  50%  25/50 records  0:0"));
  // Unlike the window's, whose bar stops one record's width short, the track ends full.
  EXPECT_THAT(run.err(), HasSubstr("\r[" + std::string(51, '#') + "] 100%  50/50 records  0:01\n"));
  EXPECT_THAT(run.err(), Not(HasSubstr("progress ")));
}

// The bar's drawings, each the text after a carriage return up to the next one or the end of
// the bar's line.
std::vector<std::string> BarDrawings(const std::string& err) {
  std::vector<std::string> drawings;
  // A drawing with nothing after it runs to the end of the text: find_first_of then gives npos,
  // and substr cuts the huge length down to what is there.
  for (std::size_t at = err.find('\r'); at != std::string::npos; at = err.find('\r', at + 1))
    drawings.push_back(err.substr(at + 1, err.find_first_of("\r\n", at + 1) - at - 1));
  return drawings;
}

TEST(CliUpdate, TheBarFitsTheTerminalAndNeverWraps) {
  // Goes from wide terminals down to 8 columns, where no track fits any more. With 300 records
  // each percent takes three records, so the number of drawings is set by the percent and not by
  // the records.
  for (const int columns : {40, 80, 132, 24, 8}) {
    CliRun run(Program::Zuzev, 40 * 300);
    run.AddDevice();
    run.console().terminal = true;
    run.console().columns = columns;
    EXPECT_EQ(run.Run({"update", "--no-verify"}), cli::kExitDone);
    const std::vector<std::string> drawings = BarDrawings(run.err());
    ASSERT_EQ(drawings.size(), 101u) << columns << " columns: once a percent, 0 to 100";
    // One column stays free, because a terminal may move to the next line once its last column is
    // filled, and the carriage return would then go back to the wrong line. The equal length also
    // lets each drawing cover the one before it completely.
    for (const std::string& drawing : drawings)
      ASSERT_EQ(drawing.size(), static_cast<std::size_t>(columns - 1))
          << columns << " columns: '" << drawing << "'";
    // One line for all of them: no drawing ended a line of its own.
    const std::size_t first = run.err().find('\r');
    // Behind the last carriage return stand columns - 1 characters and then the line feed, which
    // puts that line feed exactly columns places further on. If it is also the first one since the
    // bar began, no drawing ended its line early.
    EXPECT_EQ(run.err().find('\n', first),
              run.err().rfind('\r') + static_cast<std::size_t>(columns))
        << columns;
    if (columns >= 24) {
      EXPECT_THAT(drawings.back(), testing::StartsWith("[#"));
      EXPECT_THAT(drawings.back(), Not(HasSubstr(".]"))) << "100 % fills every cell";
      EXPECT_THAT(drawings.back(), HasSubstr("100%"));
    } else {
      // At 8 columns only the percentage is left: "100%" is four characters and three spaces fill
      // up to the seven allowed. The spaces wipe out anything an earlier drawing left there.
      EXPECT_EQ(drawings.back(), "100%" + std::string(static_cast<std::size_t>(columns - 5), ' '));
    }
  }
  CliRun narrow(Program::Zuzev, 40 * 300);
  narrow.AddDevice();
  narrow.console().terminal = true;
  narrow.console().columns = 40;
  EXPECT_EQ(narrow.Run({"update", "--no-verify"}), cli::kExitDone);
  // The words are shortened before the track is.
  EXPECT_EQ(BarDrawings(narrow.err()).back(), "[" + std::string(17, '#') + "] 100%  300/300  0:01");
  // The drawings start at 0 %, so index 50 is the one for 50 %. On the track of 17 cells, 150 of
  // 300 records give 8.5, cut down to 8 filled cells and 9 dots; the whole line has 39 characters.
  EXPECT_EQ(BarDrawings(narrow.err())[50],
            "[" + std::string(8, '#') + std::string(9, '.') + "]  50%  150/300  0:01");
}

TEST(CliUpdate, ALargeImageRedrawsTheBarOnceAPercentAndReadsTheClockOnlyThen) {
  constexpr std::size_t kRecords = 30'000;
  CliRun run(Program::Zuzev, 40 * kRecords);
  // Thirty thousand reports would otherwise be stored by the device and again on the timeline. The
  // test needs neither, so both records are turned off.
  run.AddDevice(0, [](auto& c) { c.keepReports = false; });
  run.timeline().SetRecording(false);
  run.console().terminal = true;
  int readsBeforeTheBar = -1;
  // Overwritten at each sleep, so the count taken at the last one remains. That is why the run
  // uses --no-verify: waiting for the verification would sleep again after the bar and move the
  // mark past the part to be measured.
  run.hid().SetSleeper([&](hid::DWORD) { readsBeforeTheBar = run.console().clockReads; });
  EXPECT_EQ(run.Run({"update", "--no-verify"}), cli::kExitDone);
  EXPECT_EQ(BarDrawings(run.err()).size(), 101u);
  // After the last sleep (the wait for the bootloader) only the bar reads the clock.
  EXPECT_EQ(run.console().clockReads - readsBeforeTheBar, 101);
}

TEST(CliUpdate, PlainLinesSayTheProgressInTenths) {
  CliRun run(Program::Zuzev, 40 * 50);
  run.AddDevice();
  EXPECT_EQ(run.Run({"update", "--no-verify"}), cli::kExitDone);
  // Ten lines with one percent sign each, one for every tenth of the fifty records, that is one
  // for five records. A line for each percent would fill a log file.
  EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '%'), 10) << run.err();
  EXPECT_THAT(run.err(), Not(HasSubstr("\r")));
}

// ---------------------------------------------------------------------------------------------
// Several devices

TEST(CliChoice, SeveralDevicesAndNoneChosenAreListedAndNothingIsSent) {
  CliRun run(Program::Zuzev);
  auto& first = run.AddDevice(1);
  auto& second = run.AddDevice(2);
  // Two devices without a choice end with the code for no device, and both are named on the
  // output, one line each, for the user to pick from. Choosing the first by itself could write the
  // image to the wrong unit.
  EXPECT_EQ(run.Run({"update"}), cli::kExitNoDevice);
  EXPECT_EQ(run.OutLines().size(), 2u);
  EXPECT_THAT(run.err(), HasSubstr("several devices found"));
  EXPECT_TRUE(first.Received().empty());
  EXPECT_TRUE(second.Received().empty());
  run.ExpectCleanEnd();
}

struct ChoiceCase {
  const char* what;
  std::vector<std::string> args;
  // Written as plain numbers, since scripts depend on them: 0 for an update that was done and 2
  // for a device that was not found.
  int exitCode;
  int updated;  // which device got the image, 0 for none
};

class CliChoiceOf : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CliChoiceOf, OnlyTheChosenDeviceIsTouchedThroughItsRestart) {
  const ChoiceCase& c = GetParam();
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    auto& first = run.AddDevice(1);
    auto& second = run.AddDevice(2);
    std::vector<std::string> args = c.args;
    // The path of the second device is not known when the table of cases is built, so the table
    // holds the word PATH2 and the real path is put in here, once the device exists.
    for (std::string& a : args)
      if (a == "PATH2") a = second.Application().path;
    EXPECT_EQ(run.Run(args), c.exitCode) << run.err();
    // Each comparison works both ways: the chosen device must have got records and the other must
    // have got none. With the expected number 0 neither may have got anything, and the entry
    // reports are checked in the same manner.
    EXPECT_EQ(DataReports(first) > 0, c.updated == 1);
    EXPECT_EQ(DataReports(second) > 0, c.updated == 2);
    EXPECT_EQ(first.EntryReportsAccepted(), c.updated == 1 ? 1u : 0u);
    EXPECT_EQ(second.EntryReportsAccepted(), c.updated == 2 ? 1u : 0u);
    run.ExpectCleanEnd();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliChoiceOf,
    testing::Values(ChoiceCase{"BySerial", {"update", "--serial", "SD-0002"}, 0, 2},
                    ChoiceCase{"ByPath", {"update", "--path", "PATH2"}, 0, 2},
                    ChoiceCase{"FirstBySerial", {"update", "--serial", "SD-0001"}, 0, 1},
                    ChoiceCase{"UnknownSerial", {"update", "--serial", "SD-0009"}, 2, 0},
                    ChoiceCase{"UnknownPath", {"update", "--path", "/nowhere"}, 2, 0}),
    [](const auto& param) { return std::string(param.param.what); });

// ---------------------------------------------------------------------------------------------
// The bounded waits

TEST(CliWaits, ADeviceThatNeverComesBackEndsTheRunAtTheTimeout) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    run.AddDevice(0, [](auto& c) { c.staysAwayAfterEntry = true; });
    EXPECT_EQ(run.Run({"update", "--timeout", "5", "--json"}), cli::kExitDevice);
    EXPECT_THAT(run.Events("result")[0], HasSubstr("\"result\":\"device_not_back\""));
    EXPECT_THAT(run.Events("result")[0], HasSubstr("\"device_may_be_in_bootloader\":true"));
    EXPECT_THAT(run.Events("waiting")[0], HasSubstr("\"timeout_s\":5"));
    EXPECT_THAT(run.Events("waiting")[0], HasSubstr("\"serial\":\"SD-0000\""));
    // The wait began with the entry report (after Orvex's first search 100 ms later) and
    // slept 5 s in all.
    const std::uint64_t entry =
        run.timeline().Events()[run.timeline().Find("HidD_SetFeature")].atMs;
    // Zuzev looks after each 500 ms of sleep, so ten sleeps make up its 5 s. The timeout is thus
    // kept to the millisecond and not overrun by one more interval.
    EXPECT_EQ(run.timeline().Now() - entry, program == Program::Zuzev ? 5000u : 5100u);
    run.ExpectCleanEnd();
  }
}

TEST(CliWaits, AnUpdatedDeviceThatDoesNotComeBackIsNotVerified) {
  CliRun run(Program::Zuzev);
  run.AddDevice(0, [](auto& c) { c.recordsPerImage = 0; });  // stays in its bootloader
  EXPECT_EQ(run.Run({"update", "--timeout", "3"}), cli::kExitDevice);
  EXPECT_THAT(run.err(), HasSubstr("was not found again within the timeout"));
  // The same device again, but without the verification nobody waits for its return. All its
  // records were taken, so the run counts as done.
  CliRun unverified(Program::Zuzev);
  unverified.AddDevice(0, [](auto& c) { c.recordsPerImage = 0; });
  EXPECT_EQ(unverified.Run({"update", "--timeout", "3", "--no-verify"}), cli::kExitDone);
}

TEST(CliAttempts, OrvexStopsAfterTheAttemptsAllowed) {
  CliRun run(Program::OrvexUpdate);
  auto& device = run.AddDevice(0, [](auto& c) {
    // Reports are numbered on across the attempts. The first attempt fails at report 1; the second
    // gets report 2 through and fails at 3; the third gets 4 through and fails at 5. An image of
    // five records can therefore never pass.
    for (std::size_t n = 1; n < 200; n += 2) c.rejectDataReports.insert(n);
  });
  EXPECT_EQ(run.Run({"update", "--attempts", "3", "--json"}), cli::kExitAttempts);
  EXPECT_EQ(run.Events("attempt_failed").size(), 3u);
  EXPECT_EQ(std::count_if(device.Received().begin(), device.Received().end(),
                          [](const sim::ReceivedReport& r) {
                            // Counts the refusals in the bootloader alone, so an answer given by
                            // the application does not blur the number. Three of them for three
                            // attempts mean that an attempt ends at its first refused record and
                            // does not go on with the rest.
                            return r.mode == sim::DeviceMode::Bootloader && !r.accepted;
                          }),
            3);
  EXPECT_THAT(run.Events("result")[0],
              HasSubstr("\"finish_with\":\"" +
                        std::string(program_settings::kOrvexUpdateConsoleCommand) + " update\""));
  run.ExpectCleanEnd();
}

TEST(CliAttempts, ZeroAttemptsMeansWithoutLimitAndTheDefaultIsTen) {
  CliRun unlimited(Program::OrvexUpdate);
  unlimited.AddDevice(0, [](auto& c) {
    // Twelve refusals in a row cost twelve attempts, and the thirteenth goes through. That is more
    // than the default allows, so success here shows that 0 really lifts the limit.
    for (std::size_t n = 1; n <= 12; ++n) c.rejectDataReports.insert(n);
  });
  EXPECT_EQ(unlimited.Run({"update", "--attempts", "0", "--no-verify"}), cli::kExitDone);
  CliRun byDefault(Program::OrvexUpdate);
  byDefault.AddDevice(0, [](auto& c) {
    for (std::size_t n = 1; n <= 12; ++n) c.rejectDataReports.insert(n);
  });
  // The same twelve refusals, now with the default: the run gives up after its tenth attempt,
  // before it could reach the one that would succeed.
  EXPECT_EQ(byDefault.Run({"update", "--json"}), cli::kExitAttempts);
  EXPECT_EQ(byDefault.Events("attempt_failed").size(), 10u);
}

// ---------------------------------------------------------------------------------------------
// The interrupt

// What the console program says finishes an interrupted update: its own command, as the
// build names it.
std::string FinishesWith(std::string_view command, std::string_view verb) {
  return "'" + std::string(command) + " " + std::string(verb) + "' finishes the update";
}

struct InterruptCase {
  const char* what;
  Program program;
  std::vector<std::string> args;
  // Asked at each poll of the interrupt, with the run and its device at hand, so a case can name
  // its moment by the reports received, by the clock or by the calls on the timeline.
  std::function<bool(CliRun&, sim::UpdatableDevice&)> when;
  std::string says;             // what finishes the job, or that nothing happened
  // An image of 400 bytes is ten records, so 9 means that the transfer was stopped before its end.
  std::size_t mostReports = 9;  // data reports the device may have got before the stop
};

class CliInterrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(CliInterrupt, StopsBetweenTwoReportsClosesBothHandlesAndSaysWhatFinishesTheJob) {
  const InterruptCase& c = GetParam();
  CliRun run(c.program, 400);
  auto& device =
      run.AddDevice(0, [](auto& config) { config.startMode = sim::DeviceMode::Application; });
  run.console().interruptWhen = [&] { return c.when(run, device); };
  EXPECT_EQ(run.Run(c.args), cli::kExitInterrupted);
  EXPECT_THAT(run.err(), HasSubstr(c.says));
  EXPECT_LE(DataReports(device), c.mostReports);
  // An interrupted run has to give back its handles, preparsed data and device lists just as a
  // finished one does.
  run.ExpectCleanEnd();
  EXPECT_TRUE(run.hid().OpenHandles().empty());
}

// Zuzev's interrupted update is finished with load, Orvex's with update, since Orvex has no load
// command. Two cases allow no data report at all: the frozen wait, where just the entry report has
// gone out, and the interrupt that already holds at the first poll.
INSTANTIATE_TEST_SUITE_P(
    Moments, CliInterrupt,
    testing::Values(
        InterruptCase{"ZuzevTransferring",
                      Program::Zuzev,
                      {"update"},
                      [](CliRun&, sim::UpdatableDevice& d) { return DataReports(d) >= 3; },
                      FinishesWith(program_settings::kZuzevConsoleCommand, "load")},
        InterruptCase{"ZuzevFrozenWait",
                      Program::Zuzev,
                      {"update"},
                      [](CliRun&, sim::UpdatableDevice& d) { return d.EntryReportsAccepted() > 0; },
                      FinishesWith(program_settings::kZuzevConsoleCommand, "load"),
                      0},
        InterruptCase{
            "OrvexSettling",
            Program::OrvexUpdate,
            {"update"},
            [](CliRun& r, sim::UpdatableDevice&) { return r.timeline().Count("Sleep(1000)") == 2; },
            FinishesWith(program_settings::kOrvexUpdateConsoleCommand, "update")},
        InterruptCase{"OrvexTransferring",
                      Program::OrvexUpdate,
                      {"update"},
                      [](CliRun&, sim::UpdatableDevice& d) { return DataReports(d) >= 2; },
                      FinishesWith(program_settings::kOrvexUpdateConsoleCommand, "update")},
        InterruptCase{"BeforeAnything",
                      Program::OrvexUpdate,
                      {"update"},
                      [](CliRun&, sim::UpdatableDevice&) { return true; },
                      "before anything was sent",
                      0}),
    [](const auto& param) { return std::string(param.param.what); });

// ---------------------------------------------------------------------------------------------
// The image and the device

struct ProblemCase {
  const char* what;
  Program program;
  // Changes the image file after the device was added and before the run starts. It is left empty
  // in the cases where the image is good and the device or the options are at fault.
  std::function<void(CliRun&)> spoil;
  std::function<void(sim::UpdatableDeviceConfig&)> tune;
  std::vector<std::string> extra;
  int exitCode;
  const char* result;
};

class CliProblems : public testing::TestWithParam<ProblemCase> {};

TEST_P(CliProblems, EndWithTheDocumentedExitCodeAndNothingSent) {
  const ProblemCase& c = GetParam();
  CliRun run(c.program);
  auto& device = run.AddDevice(0, c.tune);
  if (c.spoil) c.spoil(run);
  std::vector<std::string> args{"update", "--json"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  EXPECT_EQ(run.Run(args), c.exitCode);
  // A run that fails early still closes with one result line, so a script can wait for that line
  // whatever happens.
  ASSERT_EQ(run.Events("result").size(), 1u) << run.out();
  EXPECT_THAT(run.Events("result")[0], HasSubstr(std::string("\"result\":\"") + c.result + "\""));
  EXPECT_EQ(DataReports(device), 0u);
  // The image and the device are judged before the entry report goes out. In the other order a
  // device would be sent into its bootloader while there is no usable image to bring it back.
  EXPECT_EQ(device.EntryReportsAccepted(), 0u);
  run.ExpectCleanEnd();
}

void Resize(CliRun& r, std::uintmax_t bytes) {
  // Shortens the file or lengthens it; bytes added at the end read as zero. The test of the size
  // limit thus needs no large image written out.
  std::filesystem::resize_file(r.Folder() / r.ImageName(), bytes);
}

// The exit codes follow the kind of problem: 3 for the image, 4 for a device that cannot be used,
// 2 when there is none. The 1310680 bytes are 40 * 32767. In the last case the device appears
// after 2^30 ms, more than twelve days, which no run here reaches.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliProblems,
    testing::Values(ProblemCase{"EmptyImage",
                                Program::Zuzev,
                                [](CliRun& r) { Resize(r, 0); },
                                {},
                                {},
                                3,
                                "image_empty"},
                    ProblemCase{"TooLargeImage",
                                Program::OrvexUpdate,
                                [](CliRun& r) { Resize(r, 1310680); },
                                {},
                                {},
                                3,
                                "image_too_large"},
                    ProblemCase{"ImageAFolder",
                                Program::Zuzev,
                                [](CliRun& r) {
                                  // The name has to be free first: with the image file still
                                  // there, create_directory would fail. Afterwards the expected
                                  // name exists but cannot be read as a file.
                                  std::filesystem::remove(r.Folder() / r.ImageName());
                                  std::filesystem::create_directory(r.Folder() / r.ImageName());
                                },
                                {},
                                {},
                                3,
                                "image_unreadable"},
                    ProblemCase{"OtherImageMissing",
                                Program::Zuzev,
                                {},
                                {},
                                {"--image", "/nowhere/x.bin"},
                                3,
                                "image_unreadable"},
                    ProblemCase{"CapsUnreadable",
                                Program::OrvexUpdate,
                                {},
                                [](auto& c) { c.application.faults.capsFail = true; },
                                {},
                                4,
                                "device_not_answering"},
                    ProblemCase{"ReportsTooShort",
                                Program::Zuzev,
                                {},
                                [](auto& c) { c.application.featureReportLength = 3; },
                                {},
                                4,
                                "device_not_supported"},
                    ProblemCase{"NoDevice",
                                Program::Zuzev,
                                {},
                                [](auto& c) { c.appearAtMs = 1u << 30; },
                                {},
                                2,
                                "no_device"}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(CliImage, AnotherImageIsSentAndAMissingOneIsNeverCreated) {
  CliRun run(Program::Zuzev, 80);
  // The image in the folder has 80 bytes, two records; the other has 120, three. The device is
  // told to expect three, and the third record, which the folder's image does not even have, shows
  // which file was sent.
  auto& device = run.AddDevice(0, [](auto& c) { c.recordsPerImage = 3; });
  const auto other = run.Folder() / "other.bin";
  {
    // The inner block ends the stream's life, so its bytes are written out and the file is closed
    // before the program reads it.
    std::ofstream out(other, std::ios::binary);
    out << std::string(120, '\x5A');
  }
  EXPECT_EQ(run.Run({"update", "--image", other.string(), "--no-verify"}), cli::kExitDone);
  ASSERT_EQ(device.AcceptedRecords().size(), 3u);
  EXPECT_EQ(device.AcceptedRecords()[2][0], 0x5A);
  CliRun missing(Program::Zuzev);
  missing.AddDevice();
  EXPECT_EQ(missing.Run({"update", "--image", (missing.Folder() / "none.bin").string()}),
            cli::kExitImage);
  // Opening a file in a mode that also writes would create it. The mistyped name must leave
  // nothing behind that a later run could take for an image.
  EXPECT_FALSE(std::filesystem::exists(missing.Folder() / "none.bin"));
}

TEST(CliLoad, StreamsToADeviceInItsBootloaderAndVerifiesTheApplication) {
  CliRun run(Program::Zuzev);
  auto& device = run.AddDevice(0, [](auto& c) { c.startMode = sim::DeviceMode::Bootloader; });
  EXPECT_EQ(run.Run({"load", "--json"}), cli::kExitDone) << run.out();
  // The device already is in its bootloader, so load must go straight to the records without an
  // entry report.
  EXPECT_EQ(device.EntryReportsAccepted(), 0u);
  EXPECT_EQ(device.AcceptedRecords().size(), 5u);
  // The fifth record begins behind four records of 40 bytes, at offset 160 of the image, so its
  // first byte shows that the last piece came from the right place.
  EXPECT_EQ(device.AcceptedRecords()[4][0], ImageByte(160));
  EXPECT_THAT(run.Events("verified")[0],
              HasSubstr(std::string(device_settings::kDeviceProduct) + " Keypad"));
  run.ExpectCleanEnd();
}

// ---------------------------------------------------------------------------------------------
// The factory mode

TEST(CliFactory, EachDeviceIsUpdatedOnceUntilInterrupted) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    std::vector<sim::UpdatableDevice*> devices;
    // The units turn up at 0, 30 and 60 seconds, far enough apart for each to be updated and back
    // before the next one comes.
    for (int n = 1; n <= 3; ++n)
      devices.push_back(&run.AddDevice(
          n, [n](auto& c) { c.appearAtMs = 30'000u * static_cast<unsigned>(n - 1); }));
    run.hid().SetSleeper([&](hid::DWORD) {
      for (auto* d : devices) {
        ComesBackNewer(*d, run.timeline().Now());
        // Unplugged and plugged in again once all are done: another node, the same serial.
        std::string& path = d->Application().path;
        // The test of the ending keeps the tail from being added again at each sleep. From 90
        // seconds on the units show under new paths, and the run goes on until 100 seconds, so it
        // has time to meet them.
        if (run.timeline().Now() > 90'000 && !path.ends_with("-again")) path += "-again";
      }
    });
    run.console().interruptWhen = [&] { return run.timeline().Now() > 100'000; };
    EXPECT_EQ(run.Run({"update", "--repeat"}), cli::kExitInterrupted) << run.err();
    for (auto* d : devices) {
      // Still one entry report each, although the units showed again under other paths: the run
      // knows them by their serial numbers and does not start over.
      EXPECT_EQ(d->EntryReportsAccepted(), 1u);
      EXPECT_EQ(d->RestartsIntoApplication(), 1u);
    }
    const auto lines = run.OutLines();
    ASSERT_EQ(lines.size(), 3u) << run.out();
    for (int n = 1; n <= 3; ++n)
      EXPECT_THAT(lines[static_cast<std::size_t>(n - 1)],
                  testing::StartsWith("SD-000" + std::to_string(n) + "  1.5 -> 1.6  done  "));
    EXPECT_THAT(run.err(), HasSubstr("interrupted after 3 updated and 0 failed"));
    run.ExpectCleanEnd();
  }
}

TEST(CliFactory, JsonLinesOneADevice) {
  CliRun run(Program::OrvexUpdate);
  auto& first = run.AddDevice(1);
  run.AddDevice(2, [](auto& c) { c.appearAtMs = 20'000; });
  // Just the first unit is given the newer version, so the old and the new version are compared in
  // its line alone; for the second line the serial number is enough.
  run.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(first, run.timeline().Now()); });
  run.console().interruptWhen = [&] { return run.timeline().Now() > 60'000; };
  EXPECT_EQ(run.Run({"update", "--repeat", "--json"}), cli::kExitInterrupted);
  const auto lines = run.Events("factory_device");
  ASSERT_EQ(lines.size(), 2u) << run.out();
  EXPECT_THAT(lines[0], HasSubstr("\"serial\":\"SD-0001\",\"path\":"));
  EXPECT_THAT(lines[0],
              HasSubstr("\"old_version\":\"1.5\",\"new_version\":\"1.6\",\"result\":\"done\""));
  EXPECT_THAT(lines[1], HasSubstr("\"serial\":\"SD-0002\""));
}

// ---------------------------------------------------------------------------------------------
// Output a person and a script can trust

TEST(CliSafeText, ControlCharactersAreShownEscapedAndEverythingElseAsItIs) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"SD-0001 Ger\xC3\xA4t \xE2\x82\xAC \\x1B", "SD-0001 Ger\xC3\xA4t \xE2\x82\xAC \\x1B"},
           {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
           {"\x1B[2K", "\\x1B[2K"},
           {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
           {std::string("\0\x1F\x7F", 3), "\\x00\\x1F\\x7F"},
           {"\xC2\x9B"
            "2K \xC2\x80 \xC2\x9F \xC2\xA0",
            "\\u{9B}2K \\u{80} \\u{9F} \xC2\xA0"},
           {"\x9B"
            "2K \xE4t",
            "\\x9B2K \\xE4t"},                              // bytes that are no UTF-8
           {"\xC0\x9B \xE2\x82", "\\xC0\\x9B \\xE2\\x82"},  // overlong, cut short
       })
    EXPECT_EQ(cli::SafeText(c.in), c.out) << c.in;
}

// Whether a terminal would take anything in `text` as a control: only the line breaks and the
// bar's carriage returns may be there.
bool HoldsNoControls(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The byte 0x9B counts wherever it stands, because an eight-bit terminal takes it for the
    // start of a control sequence. This is stricter than UTF-8 asks for, where it may be the tail
    // of a longer character.
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F || c == 0x9B) return false;
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F; from 0xC2 0xA0 on the characters
    // are ordinary ones. The length is checked first, so a 0xC2 at the very end reads nothing
    // beyond the text.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

// A device whose every string holds what a terminal obeys: a new title, a line erased, a
// forged line of a factory log, an ordinary letter whose low byte is ESC, a C1 CSI.
void Hostile(sim::UpdatableDeviceConfig& c) {
  for (sim::InterfaceState* s : {&c.application, &c.bootloader}) {
    s->manufacturer = u"\x1B]0;owned\x07Sample \u041B[31m";
    // The literal is in two pieces because the compiler would otherwise read the 1A behind \x9B as
    // more digits of the same escape.
    s->product =
        u"\x1B[2K\x9B"
        u"1AKeypad";
    s->serial = u"SD-1\nSD-2  1.0 -> 9.9  done  0.1 s";
  }
}

TEST(CliSafeText, DeviceStringsNeverReachTheTerminalRaw) {
  for (const bool latin1 : {false, true}) {
    CliRun list(Program::Zuzev);
    list.console().latin1 = latin1;
    list.AddDevice(0, Hostile);
    EXPECT_EQ(list.Run({"list"}), cli::kExitDone);
    ASSERT_EQ(list.OutLines().size(), 1u) << list.out();
    EXPECT_THAT(list.out(), HasSubstr("\\x1B]0;owned\\x07Sample \\x1B[31m / \\x1B[2K"));
    // The same device byte 0x9B is a control in one code page and a printable quotation mark in
    // the other. The first must be escaped, the second must pass as its three UTF-8 bytes.
    EXPECT_THAT(list.out(), HasSubstr(latin1 ? "\\u{9B}1AKeypad"
                                             : "\xE2\x80\xBA"
                                               "1AKeypad"));
    EXPECT_THAT(list.out(), HasSubstr("serial SD-1\\x0ASD-2  1.0 -> 9.9  done  0.1 s\n"));
    EXPECT_TRUE(HoldsNoControls(list.out()));

    CliRun update(Program::Zuzev);
    update.console().latin1 = latin1;
    // On a terminal the bar is drawn with carriage returns, which HoldsNoControls permits. The
    // check thus covers the output in which the program's own controls and the device's strings
    // meet.
    update.console().terminal = true;
    auto& device = update.AddDevice(0, Hostile);
    update.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(device, update.timeline().Now()); });
    EXPECT_EQ(update.Run({"update"}), cli::kExitDone) << update.err();
    EXPECT_THAT(update.err(), HasSubstr("found "));
    EXPECT_THAT(update.err(), HasSubstr("(serial SD-1\\x0ASD-2  1.0 -> 9.9  done  0.1 s)"));
    EXPECT_THAT(update.out(), HasSubstr("verified "));
    EXPECT_TRUE(HoldsNoControls(update.err())) << update.err();
    EXPECT_TRUE(HoldsNoControls(update.out())) << update.out();

    CliRun factory(Program::Zuzev);
    factory.console().latin1 = latin1;
    auto& unit = factory.AddDevice(0, Hostile);
    factory.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(unit, factory.timeline().Now()); });
    factory.console().interruptWhen = [&] { return factory.timeline().Now() > 30'000; };
    EXPECT_EQ(factory.Run({"update", "--repeat"}), cli::kExitInterrupted);
    // One unit gives one line. A raw line feed in its serial number would make two, and the second
    // would read like the record of another unit.
    EXPECT_THAT(
        factory.OutLines(),
        ElementsAre(testing::StartsWith("SD-1\\x0ASD-2  1.0 -> 9.9  done  0.1 s  1.5 -> ")));
    EXPECT_TRUE(HoldsNoControls(factory.out() + factory.err()));
  }
  // JSON has its own escapes, and keeps the strings whole.
  CliRun json(Program::Zuzev);
  json.AddDevice(0, Hostile);
  EXPECT_EQ(json.Run({"list", "--json"}), cli::kExitDone);
  EXPECT_THAT(json.out(), HasSubstr("\"serial\":\"SD-1\\nSD-2  1.0 -> 9.9  done  0.1 s\""));
  EXPECT_THAT(json.out(), HasSubstr("\"manufacturer\":\"\\u001b]0;owned\\u0007Sample"));
}

struct FailingStreamCase {
  const char* what;
  bool outFails, errFails;
};

class CliFailingStream : public testing::TestWithParam<FailingStreamCase> {};

TEST_P(CliFailingStream, NeverEndsTheTransferAndTheExitCodeSaysSo) {
  const FailingStreamCase& c = GetParam();
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program, 40 * 500);
    auto& device = run.AddDevice();
    run.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(device, run.timeline().Now()); });
    run.console().outFails = c.outFails;
    run.console().errFails = c.errFails;
    // The records all went through, as the next lines check, yet the code is not the one for done:
    // whoever relies on the output learns that a part of it is missing.
    EXPECT_EQ(run.Run({"update"}), cli::kExitOutputLost) << run.err();
    EXPECT_EQ(device.AcceptedRecords().size(), 500u);
    EXPECT_EQ(device.RestartsIntoApplication(), 1u);
    // The notice about lost output goes to the error stream, so it can be read only in the case
    // where that stream still works.
    if (!c.errFails) {
      EXPECT_THAT(run.err(), HasSubstr("some of the output could not be written"));
    }
    run.ExpectCleanEnd();
    // A run that ended otherwise keeps the code that says how.
    CliRun interrupted(program, 40 * 500);
    auto& stopped = interrupted.AddDevice();
    interrupted.console().outFails = c.outFails;
    interrupted.console().errFails = c.errFails;
    interrupted.console().interruptWhen = [&] { return DataReports(stopped) >= 100; };
    EXPECT_EQ(interrupted.Run({"update"}), cli::kExitInterrupted);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, CliFailingStream,
                         testing::Values(FailingStreamCase{"Output", true, false},
                                         FailingStreamCase{"Errors", false, true},
                                         FailingStreamCase{"Both", true, true}),
                         [](const auto& param) { return std::string(param.param.what); });

TEST(CliInterrupt, WhereTheErrorStreamIsGoneTheLineThatFinishesTheJobGoesToTheSystemLog) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    for (const bool errFails : {false, true}) {
      CliRun run(program, 40 * 500);
      auto& device = run.AddDevice();
      run.console().errFails = errFails;
      run.console().interruptWhen = [&] { return DataReports(device) >= 100; };
      EXPECT_EQ(run.Run({"update"}), cli::kExitInterrupted);
      const std::string finishes =
          FinishesWith(program == Program::Zuzev ? program_settings::kZuzevConsoleCommand
                                                 : program_settings::kOrvexUpdateConsoleCommand,
                       program == Program::Zuzev ? "load" : "update");
      // The system log is a substitute and not a copy: it gets the line once the error stream has
      // failed and stays empty otherwise.
      if (errFails) {
        ASSERT_EQ(run.console().systemLog.size(), 1u);
        EXPECT_THAT(run.console().systemLog[0], HasSubstr(finishes));
      } else {
        EXPECT_THAT(run.console().systemLog, IsEmpty());
        EXPECT_THAT(run.err(), HasSubstr(finishes + "\n"));
      }
    }
  }
}

TEST(CliImage, AnImageInAFolderThatMayNotBeSearchedIsRefusedWithTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps access in ACLs, not in these permission bits";
#else
  // The permission bits do not hold root back, so the folder would open and the test would fail
  // for no reason of the program's.
  if (::geteuid() == 0) GTEST_SKIP() << "root searches any folder";
#endif
  for (const char* command : {"update", "load"}) {
    CliRun run(Program::Zuzev);
    auto& device = run.AddDevice();
    const std::filesystem::path locked = run.Folder() / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::copy_file(run.Folder() / run.ImageName(), locked / "x.bin");
    // With the read bit alone the folder can be listed, but nothing inside it can be looked up.
    // The image exists and is intact, so the message must speak of the access and not of a missing
    // file.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    EXPECT_EQ(run.Run({command, "--image", (locked / "x.bin").string()}), cli::kExitImage);
    // The rights come back before the checks, so that the temporary folder can be cleared away
    // even when one of them fails.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_THAT(run.err(), HasSubstr("cannot look at " + (locked / "x.bin").string() + ": "));
    // The first letter is left out because systems differ in writing it as a capital.
    EXPECT_THAT(run.err(), HasSubstr("ermission denied"));
    EXPECT_TRUE(device.Received().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// The pieces

TEST(CliJson, StringsAreEscapedAndBytesThatAreNoUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  // Each byte that fits no UTF-8 sequence becomes one replacement character, 0xEF 0xBF 0xBD, so
  // the three bytes of a surrogate give three. The control 0x7F is escaped too, while valid
  // characters of two to four bytes stay as they are.
  for (const Case& c : std::vector<Case>{
           {"plain", "\"plain\""},
           {"a\"b\\c", "\"a\\\"b\\\\c\""},
           {"line\nend\t", "\"line\\nend\\t\""},
           {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
           {"Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x94\x8C",
            "\"Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x94\x8C\""},
           {"\xE4t", "\"\xEF\xBF\xBDt\""},                                // a Windows-1252 byte
           {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
           {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
           {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut short
       })
    EXPECT_EQ(cli::JsonString(c.in), c.out) << c.in;
}

// Four hex digits, in lower or upper case as Windows may write them in a path.
std::string Hex4(std::uint16_t value, bool upper) {
  // Four digits and the closing zero fill the five bytes exactly; a 16-bit value never needs more
  // than FFFF.
  char text[5];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

TEST(CliDevices, TheIdsAWindowsInterfacePathNames) {
  // The first path is in lower case; the second uses capitals and has an interface number behind
  // the product ID. Neither may change the IDs that are read.
  const std::string vid = Hex4(ds::kVendorId, false);
  const std::string pid = Hex4(ds::kPidA1, false);
  EXPECT_EQ(device_link::IdsInInterfacePath("\\\\?\\hid#vid_" + vid + "&pid_" + pid +
                                            "#7&1&0&0000#{4d1e}"),
            (device_link::UsbIds{ds::kVendorId, ds::kPidA1}));
  EXPECT_EQ(device_link::IdsInInterfacePath("\\\\?\\HID#VID_" + Hex4(ds::kVendorId, true) +
                                            "&PID_" + Hex4(ds::kPidB2, true) + "&MI_00#x"),
            (device_link::UsbIds{ds::kVendorId, ds::kPidB2}));
  // Not a Windows path, a digit short, one ID alone, a digit that is no hex digit.
  for (const std::string& path :
       {std::string("/dev/hidraw3"), "\\\\?\\hid#vid_" + vid.substr(1) + "&pid_" + pid,
        "vid_" + vid, "pid_" + pid, "\\\\?\\hid#vid_" + vid.substr(0, 3) + "g&pid_" + pid + "#x"})
    EXPECT_EQ(device_link::IdsInInterfacePath(path), std::nullopt) << path;
}

TEST(CliDevices, TheSearchWithAChoicePassesOverTheOthersAndFollowsTheRestart) {
  sim::Timeline timeline;
  sim::VirtualHid hid(timeline);
  testing_support::SimulatorGuard guard(timeline, hid);
  hid.AddInterface(testing_support::Served("first", ds::kPidA1));
  // The chosen device restarts: it vanishes at 10 ms and comes back elsewhere at 30 ms.
  hid.Add(
      std::make_shared<sim::FixedInterface>(testing_support::Served("second", ds::kPidA1), 0, 10));
  hid.AddInterface(testing_support::Served("third", ds::kPidB1));
  hid.Add(std::make_shared<sim::FixedInterface>(testing_support::Served("back", ds::kPidB1), 30));
  // Takes the path of the wanted device and the paths of the others that were present at the time.
  // The second list is what counts after the restart, when the wanted path no longer exists.
  device_link::ChosenDevice choice("second", {"first", "third"});
  device_link::DeviceLink link(hid);
  ASSERT_TRUE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule, &choice).IsTrue());
  EXPECT_EQ(link.DevicePath, "second");
  EXPECT_EQ(timeline.Count("CloseHandle"), 1u) << "the first one, passed over";
  link.ClosePair();
  // From here on the old path is no longer asked for: a matching device counts unless it is one of
  // the others named above. Without that list "third" would be taken, since its ID is a
  // bootloader's and fits the rule.
  choice.Restarted();
  // At 20 ms "second" is gone, having left at 10, and "back" has not come yet. A further 20 ms
  // lead to 40, when it is there.
  timeline.Advance(20);
  EXPECT_FALSE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule, &choice).IsTrue())
      << "while it is away, none of the others is taken for it";
  timeline.Advance(20);
  ASSERT_TRUE(device_link::FindTheHid(hid, link, zuzev::Settings().matchRule, &choice).IsTrue());
  EXPECT_EQ(link.DevicePath, "back");
  link.ClosePair();
}

// ---------------------------------------------------------------------------------------------
// What is said of the device is what was sent and seen

std::vector<std::uint8_t> WrittenImage(std::size_t bytes) {
  std::vector<std::uint8_t> image(bytes);
  // Builds in memory the same bytes that the folder's image holds, so a test can work out the
  // image's checksum without reading the file the program read.
  for (std::size_t i = 0; i < bytes; ++i) image[i] = ImageByte(i);
  return image;
}

struct NotTakenCase {
  const char* what;
  std::function<void(sim::UpdatableDeviceConfig&)> tune;
  const char* result;
  const char* took;
};

class CliSinglePass : public testing::TestWithParam<NotTakenCase> {};

// The single pass does not look at the answers; its console program does, and never calls a
// transfer done that the device did not take whole.
TEST_P(CliSinglePass, RecordsTheDeviceDidNotTakeAreNoSuccess) {
  // Done both ways because what the device refused is known from the transfer itself. Leaving out
  // the verification must not turn the failure into a success, and asking for it must not hide the
  // reason behind a timeout.
  for (const bool verify : {false, true}) {
    CliRun run(Program::Zuzev);
    run.AddDevice(0, GetParam().tune);
    std::vector<std::string> args{"update", "--json", "--timeout", "3"};
    if (!verify) args.push_back("--no-verify");
    EXPECT_EQ(run.Run(args), cli::kExitDevice) << run.out();
    const std::string result = run.Events("result").at(0);
    EXPECT_THAT(result, HasSubstr("\"result\":\"" + std::string(GetParam().result) + "\""));
    EXPECT_THAT(result, HasSubstr(GetParam().took));
    EXPECT_THAT(result, HasSubstr("\"device_may_be_in_bootloader\":true"));
    EXPECT_THAT(result, HasSubstr("\"finish_with\":\"" +
                                  std::string(program_settings::kZuzevConsoleCommand) + " load\""));
    // One entry report and five records.
    EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 6u)
        << "the single pass sends the entry report and every record all the same";
    EXPECT_THAT(run.Events("verified"), IsEmpty());
    run.ExpectCleanEnd();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSinglePass,
    testing::Values(NotTakenCase{"EveryRecordRefused",
                                 [](auto& c) {
                                   c.rejectDataReports = {1, 2, 3, 4, 5};
                                 },
                                 "report_rejected", "refused records: it took 0 of 5 records"},
                    NotTakenCase{"OneRecordRefused", [](auto& c) { c.rejectDataReports = {4}; },
                                 "report_rejected", "refused records: it took 4 of 5 records"},
                    // It restarts after three records: the last two go to no device.
                    NotTakenCase{"GoneAfterThree", [](auto& c) { c.recordsPerImage = 3; },
                                 "device_gone",
                                 "went away during the transfer: it took 3 of 5 records"}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(CliTruth, ADeviceThatComesBackInItsBootloaderIsNotVerified) {
  CliRun run(Program::Zuzev);
  auto& device = run.AddDevice();
  // Its bootloader restarts into itself: what comes back after the image shows the
  // bootloader's IDs.
  run.hid().SetSleeper([&](hid::DWORD) {
    // Waits for the fifth and last record, so everything up to the end of the transfer runs as
    // usual and just the return is different.
    if (DataReports(device) == 5) device.Application() = device.Bootloader();
  });
  EXPECT_EQ(run.Run({"update", "--json", "--timeout", "3"}), cli::kExitDevice);
  const std::string result = run.Events("result").at(0);
  EXPECT_THAT(result, HasSubstr("\"result\":\"back_in_bootloader\""));
  EXPECT_THAT(result, HasSubstr("\"device_may_be_in_bootloader\":true"));
  EXPECT_THAT(run.Events("verified"), IsEmpty());
  run.ExpectCleanEnd();
}

TEST(CliTruth, AnUnverifiedDeviceMayBeInItsBootloader) {
  CliRun run(Program::Zuzev);
  // The restart takes 2^30 ms, more than twelve days, against a timeout of 3 s: the device took
  // everything but is not seen again. That is a result of its own, apart from a device that
  // refused records.
  auto& device = run.AddDevice(0, [](auto& c) { c.restartToApplicationMs = 1u << 30; });
  EXPECT_EQ(run.Run({"update", "--json", "--timeout", "3"}), cli::kExitDevice);
  EXPECT_EQ(DataReports(device), 5u);
  const std::string result = run.Events("result").at(0);
  EXPECT_THAT(result, HasSubstr("\"result\":\"not_verified\""));
  EXPECT_THAT(result, HasSubstr("\"device_may_be_in_bootloader\":true"));
}

// Every sentence about the device comes from these facts alone.
TEST(CliTruth, TheFactsDecideWhatIsSaidOfTheDevice) {
  struct Case {
    const char* what;
    cli::RunFacts facts;
    bool mayBeInBootloader;
    const char* says;
  };
  // The words speak of the records taken and not of those sent: with 5 sent and 4 taken the text
  // says 4 of 10. In the second case nothing was sent, and yet the bootloader is possible because
  // the device started there.
  const std::vector<Case> cases{
      {"nothing sent", {}, false, "before anything was sent: the device is as it was"},
      {"load, nothing sent",
       {.startedInBootloader = true},
       true,
       "before anything was sent: the device is still in its bootloader, 'x load' finishes"},
      {"entry report only", {.entryReportSent = true}, true, "took no record"},
      {"half the records",
       {.entryReportSent = true, .recordsSent = 5, .recordsTaken = 4, .recordsTotal = 10},
       true,
       "took 4 of 10 records and may be left in its bootloader: 'x load' finishes"},
      {"back",
       {.entryReportSent = true,
        .recordsSent = 10,
        .recordsTaken = 10,
        .recordsTotal = 10,
        .backInApplication = true},
       false,
       "back in its application"},
  };
  for (const Case& c : cases) {
    const cli::DeviceState state = cli::StateOf(c.facts, "x load");
    EXPECT_EQ(state.mayBeInBootloader, c.mayBeInBootloader) << c.what;
    EXPECT_THAT(state.words, HasSubstr(c.says)) << c.what;
  }
}

TEST(CliPieces, Sha256OfTheKnownVectors) {
  const auto bytes = [](std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  // An empty message still fills one block, made up of nothing but the padding and the length.
  EXPECT_EQ(base::Sha256Hex(bytes("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::Sha256Hex(bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first last block.
  EXPECT_EQ(base::Sha256Hex(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the data ends on a block boundary and the
  // padding gets a block of its own.
  EXPECT_EQ(base::Sha256Hex(std::vector<std::uint8_t>(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CliTruth, LoadSendsNothingToADeviceInItsApplication) {
  CliRun run(Program::Zuzev);
  auto& device = run.AddDevice();
  // The image would go to an application that cannot take it. The run ends with a device error and
  // points to update, which sends the entry report first.
  EXPECT_EQ(run.Run({"load"}), cli::kExitDevice);
  EXPECT_THAT(run.err(), HasSubstr("'" + std::string(program_settings::kZuzevConsoleCommand) +
                                   " update' restarts it into its bootloader first"));
  EXPECT_TRUE(device.Received().empty());
  run.ExpectCleanEnd();
}

struct StateCase {
  const char* what;
  std::vector<std::string> args;
  std::function<bool(CliRun&, sim::UpdatableDevice&)> when;
  const char* says;
};

class CliInterruptSays : public testing::TestWithParam<StateCase> {};

// Stopped in any phase, the run says what the device got, never that it is as it was once
// anything reached it.
TEST_P(CliInterruptSays, WhatTheDeviceGot) {
  const StateCase& c = GetParam();
  CliRun run(Program::Zuzev, 400);
  auto& device = run.AddDevice();
  // The condition is asked with the run and the device it belongs to, so the lambda has to name
  // exactly this pair.
  run.console().interruptWhen = [&] { return c.when(run, device); };
  EXPECT_EQ(run.Run(c.args), cli::kExitInterrupted);
  EXPECT_THAT(run.err(), HasSubstr(c.says));
  EXPECT_THAT(run.err(), Not(HasSubstr("as it was")));
  EXPECT_THAT(run.err(), HasSubstr(FinishesWith(program_settings::kZuzevConsoleCommand, "load")));
  // The same moment once more in JSON, on a fresh run with a device of its own, because the first
  // device has already been sent something.
  CliRun json(Program::Zuzev, 400);
  auto& again = json.AddDevice();
  json.console().interruptWhen = [&] { return c.when(json, again); };
  std::vector<std::string> args = c.args;
  args.push_back("--json");
  EXPECT_EQ(json.Run(args), cli::kExitInterrupted);
  EXPECT_THAT(json.Events("result").at(0), HasSubstr("\"device_may_be_in_bootloader\":true"));
  // A device that may be in its bootloader must come with a command that gets it out, so null
  // would leave a script without a next step.
  EXPECT_THAT(json.Events("result").at(0), Not(HasSubstr("\"finish_with\":null")));
}

// The moment the last report reached the device, and how long ago that was.
std::uint64_t SinceLastReport(CliRun& run, const sim::UpdatableDevice& device) {
  // Before the first report the answer is 0, which keeps a condition such as more than 300 ms from
  // holding too early.
  return device.Received().empty() ? 0 : run.timeline().Now() - device.Received().back().atMs;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CliInterruptSays,
    testing::Values(
        StateCase{"FactoryTransferring",
                  {"update", "--repeat"},
                  [](CliRun&, sim::UpdatableDevice& d) { return DataReports(d) >= 4; },
                  "interrupted after 0 updated and 0 failed; the device took 4 of 10 records"},
        StateCase{"FactoryFrozenWait",
                  {"update", "--repeat"},
                  [](CliRun&, sim::UpdatableDevice& d) { return d.EntryReportsAccepted() > 0; },
                  "interrupted after 0 updated and 0 failed; the device "},
        StateCase{"WaitingToVerify",
                  {"update"},
                  [](CliRun& r, sim::UpdatableDevice& d) {
                    // All ten records are out and 300 ms have passed, while the device needs 900
                    // ms to restart. The interrupt therefore falls into the wait for its return
                    // and not into the transfer.
                    return DataReports(d) == 10 && SinceLastReport(r, d) > 300;
                  },
                  "interrupted while waiting for the device to come back; the device took 10 "
                  "of 10 records"}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(CliImage, AWrongImageIsSaidEvenWithNoDevicePresent) {
  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>>
      cases{
          {"empty", [](const auto& p) { std::filesystem::resize_file(p, 0); }},
          {"a folder",
           [](const auto& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
           }},
#ifndef _WIN32
          {"a fifo",
           [](const auto& p) {
             // Opening a pipe for reading waits until someone writes to it. The program has to see
             // what kind of file this is before it opens it, or this case would hang.
             std::filesystem::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
           }},
#endif
      };
  for (const auto& [what, spoil] : cases) {
    CliRun run(Program::Zuzev);
    // No device is added on purpose: the image has to be judged first, or the run would end with
    // the message that there is no device.
    spoil(run.Folder() / run.ImageName());
    EXPECT_EQ(run.Run({"update"}), cli::kExitImage) << what;
    EXPECT_THAT(run.err(), Not(HasSubstr("no device"))) << what;
  }
}

TEST(CliWaits, ABootloaderTheUserMayNotOpenIsNoAccessNotATimeout) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    // The application opens as usual and takes the entry report; only the bootloader refuses. The
    // run has thus already changed the device when it meets the missing right.
    auto& device = run.AddDevice(0, [](auto& c) { c.bootloader.faults.openRefused = true; });
    EXPECT_EQ(run.Run({"update", "--json", "--timeout", "3"}), cli::kExitNoAccess);
    const std::string result = run.Events("result").at(0);
    EXPECT_THAT(result, HasSubstr("\"result\":\"no_access\""));
    // Compares with the path as JSON writes it, where backslashes are doubled. The substr leaves
    // out the opening quote and keeps 20 characters, enough to know the path by.
    EXPECT_THAT(result, HasSubstr(cli::JsonString(device.Bootloader().path).substr(1, 20)));
    EXPECT_THAT(result, HasSubstr("install the rule"));
    EXPECT_THAT(result, HasSubstr("\"device_may_be_in_bootloader\":true"));
  }
}

TEST(CliFactory, ABootloaderWithoutASerialIsNeverASecondUnit) {
  CliRun run(Program::Zuzev);
  // Its bootloader has no serial number and the update does not take: it stays there.
  auto& unit = run.AddDevice(1, [](auto& c) {
    c.recordsPerImage = 0;
    c.bootloader.serial.clear();
  });
  run.console().interruptWhen = [&] { return run.timeline().Now() > 20'000; };
  EXPECT_EQ(run.Run({"update", "--repeat", "--timeout", "3", "--json"}), cli::kExitInterrupted);
  EXPECT_EQ(unit.EntryReportsAccepted(), 1u) << "the entry report is never sent to the bootloader";
  const auto lines = run.Events("factory_device");
  ASSERT_EQ(lines.size(), 1u) << run.out();
  EXPECT_THAT(lines[0], HasSubstr("\"result\":\"back_in_bootloader\""));
  EXPECT_THAT(lines[0],
              HasSubstr("\"image_sha256\":\"" + base::Sha256Hex(WrittenImage(200)) + "\""));
  // "time":"YYYY-MM-DDTHH:MM:SSZ", on the virtual clock's fixed day.
  const std::size_t time = lines[0].find("\"time\":\"");
  ASSERT_NE(time, std::string::npos);
  // The key with its quotes is 8 characters long and the time itself 20. The 4 seconds are the 1 s
  // until the bootloader is found, at the second look after a restart of 700 ms, and the timeout
  // of 3 s.
  EXPECT_EQ(lines[0].substr(time + 8, 20), "2027-01-01T00:00:04Z");
  EXPECT_THAT(run.Events("result").at(0), HasSubstr("0 updated and 1 failed"));
}

TEST(CliFactory, AUnitPluggedInAgainIsSkippedWithAWord) {
  CliRun run(Program::Zuzev);
  auto& unit = run.AddDevice(1);
  run.hid().SetSleeper([&](hid::DWORD) {
    ComesBackNewer(unit, run.timeline().Now());
    std::string& path = unit.Application().path;
    // Well after the update the unit shows under another path, as if it had been put into another
    // socket. Its serial number is the same, and the run has ten more seconds to notice.
    if (run.timeline().Now() > 20'000 && !path.ends_with("-again")) path += "-again";
  });
  run.console().interruptWhen = [&] { return run.timeline().Now() > 30'000; };
  EXPECT_EQ(run.Run({"update", "--repeat"}), cli::kExitInterrupted);
  EXPECT_EQ(unit.EntryReportsAccepted(), 1u);
  EXPECT_THAT(run.err(), HasSubstr("-again  skipped: already updated in this run"));
  // The line feeds less the carriage returns can equal the line feeds only if there is no carriage
  // return.
  EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n') -
                std::count(run.err().begin(), run.err().end(), '\r'),
            static_cast<long>(std::count(run.err().begin(), run.err().end(), '\n')))
      << "no carriage return on plain lines";
}

// ---------------------------------------------------------------------------------------------
// The commands and options of the bench and the script

TEST(CliReboot, SendsTheEntryReportAloneAndSaysHowToGoOn) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    auto& device = run.AddDevice();
    EXPECT_EQ(run.Run({"reboot", "--json"}), cli::kExitDone) << run.out();
    EXPECT_EQ(device.EntryReportsAccepted(), 1u);
    EXPECT_EQ(run.timeline().Count("HidD_SetFeature"), 1u) << "nothing but the entry report";
    const std::string result = run.Events("result").at(0);
    // Here the state is what was asked for, so the run is done and still says that the device may
    // be in its bootloader. The next line checks the command that carries on from there, which
    // differs between the two programs.
    EXPECT_THAT(result, HasSubstr("\"device_may_be_in_bootloader\":true"));
    EXPECT_THAT(result, HasSubstr(program == Program::Zuzev ? " load\"" : " update\""));
    run.ExpectCleanEnd();
  }
}

TEST(CliWaits, TheFirstSearchWaitsAsLongAsAsked) {
  CliRun late(Program::Zuzev);
  // The device comes after 3 s: within the ten seconds of the first run and beyond the two of the
  // second.
  late.AddDevice(0, [](auto& c) { c.appearAtMs = 3'000; });
  EXPECT_EQ(late.Run({"update", "--wait=10", "--no-verify"}), cli::kExitDone) << late.err();
  CliRun tooLate(Program::Zuzev);
  auto& device = tooLate.AddDevice(0, [](auto& c) { c.appearAtMs = 3'000; });
  EXPECT_EQ(tooLate.Run({"update", "--wait=2"}), cli::kExitNoDevice);
  EXPECT_EQ(tooLate.timeline().Now(), 2'000u) << "it slept the two seconds and no more";
  EXPECT_TRUE(device.Received().empty());
  CliRun once(Program::Zuzev);
  // One millisecond late is late enough. Without the option the program does not sleep at all,
  // which the clock still standing at 0 confirms.
  once.AddDevice(0, [](auto& c) { c.appearAtMs = 1; });
  EXPECT_EQ(once.Run({"update"}), cli::kExitNoDevice) << "without --wait: one look";
  EXPECT_EQ(once.timeline().Now(), 0u);
}

TEST(CliOutput, QuietSaysTheResultAndNothingOfTheCourse) {
  CliRun run(Program::Zuzev);
  run.AddDevice();
  // Even on a terminal, where the bar would otherwise be drawn, the quiet run leaves the error
  // stream empty. The result goes to the output and is still there.
  run.console().terminal = true;
  EXPECT_EQ(run.Run({"update", "-q", "--no-verify"}), cli::kExitDone);
  EXPECT_THAT(run.err(), IsEmpty());
  EXPECT_THAT(run.out(), HasSubstr("done: "));
  CliRun failing(Program::Zuzev);
  failing.AddDevice(0, [](auto& c) { c.rejectDataReports = {2}; });
  // Quiet leaves out the course of the run but not a failure: the reason is still said, while the
  // captions are not.
  EXPECT_EQ(failing.Run({"update", "-q", "--no-verify"}), cli::kExitDevice);
  EXPECT_THAT(failing.err(), HasSubstr("took 4 of 5 records"));
  EXPECT_THAT(failing.err(), Not(HasSubstr("Please wait")));
}

TEST(CliAttempts, AnAttemptTheDeviceLeftIsToldFromOneItRefused) {
  CliRun run(Program::OrvexUpdate);
  // The device restarts after three of the five records, so the fourth finds nobody there. The
  // reason must be the missing device and not a refusal, although both show up as a report that
  // failed.
  run.AddDevice(0, [](auto& c) { c.recordsPerImage = 3; });
  EXPECT_EQ(run.Run({"update", "--attempts", "1", "--json"}), cli::kExitAttempts);
  EXPECT_THAT(run.Events("attempt_failed").at(0),
              HasSubstr("\"reason\":\"device_gone\",\"message\":\"the device went away"));
}

// ---------------------------------------------------------------------------------------------
// Tried from outside: what a user must be able to trust when devices come and go, refuse and
// restart at the wrong moment.

// A device that can be unplugged at any moment: it then shows nowhere and takes nothing.
class Unpluggable final : public sim::Device {
 public:
  explicit Unpluggable(std::shared_ptr<sim::UpdatableDevice> device) : device_(std::move(device)) {}
  sim::DeviceView ViewAt(std::uint64_t nowMs) override {
    // While unplugged it gives an empty view, so a search does not come across it at all.
    return unplugged ? sim::DeviceView{} : device_->ViewAt(nowMs);
  }
  bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) override {
    // The device inside is not asked once the plug is out, so its count of data reports stays at
    // what it really took. The tests compare the program's words with that count.
    return !unplugged && device_->SetFeature(nowMs, report);
  }
  sim::UpdatableDevice& Device() { return *device_; }
  bool unplugged = false;

 private:
  std::shared_ptr<sim::UpdatableDevice> device_;
};

std::string Result(const CliRun& run) {
  // The last result line is taken. The substitute text avoids reading from an empty list and shows
  // in a failed check that the line itself was missing.
  const auto r = run.Events("result");
  return r.empty() ? std::string("<no result line>") : r.back();
}

// reboot says the device restarts only when it took the entry report.
TEST(CliFromOutside, RebootToADeviceThatRefusesTheEntryReportIsNoSuccess) {
  CliRun run(Program::Zuzev);
  // With other guard bytes than the program sends, the device refuses the entry report and stays
  // in its application.
  auto& device = run.AddDevice(0, [](auto& c) { c.entryGuard = {0x01, 0x02, 0x03}; });
  const int code = run.Run({"reboot", "--json"});
  EXPECT_EQ(device.EntryReportsAccepted(), 0u);
  EXPECT_NE(code, cli::kExitDone) << Result(run);
  EXPECT_THAT(Result(run), Not(HasSubstr("the device restarts into its bootloader")));
  // A reboot sends no record: a refused entry report is no "refused records: 0 of 0".
  EXPECT_THAT(Result(run), Not(HasSubstr("records"))) << Result(run);
  EXPECT_THAT(Result(run), HasSubstr("\"device_may_be_in_bootloader\":false")) << Result(run);
}

// reboot to a device already in its bootloader sends it an application's entry report.
TEST(CliFromOutside, RebootToADeviceInItsBootloaderSaysSoAndSendsNothing) {
  CliRun run(Program::Zuzev);
  auto& device = run.AddDevice(0, [](auto& c) { c.startMode = sim::DeviceMode::Bootloader; });
  const int code = run.Run({"reboot", "--json"});
  EXPECT_TRUE(device.Received().empty()) << "sent " << device.Received().size() << " reports";
  EXPECT_NE(code, cli::kExitDone) << Result(run);
}

// A successful update without verification: the JSON says done and, in the same line, that
// the device may be in its bootloader with a command to finish the job.
TEST(CliFromOutside, NoVerifyDoneHasNoFinishCommand) {
  CliRun run(Program::Zuzev);
  run.AddDevice();
  EXPECT_EQ(run.Run({"update", "--no-verify", "--json"}), cli::kExitDone);
  // All records were taken, so there is nothing left to finish and no command to name.
  EXPECT_THAT(Result(run), HasSubstr("\"finish_with\":null")) << Result(run);
}

// Unplugged after a few records: never "done", and the records the device took are said.
TEST(CliFromOutside, ZuzevUnpluggedMidTransferIsNoSuccess) {
  for (const bool verify : {true, false}) {
    CliRun run(Program::Zuzev, 400);
    auto unit = std::make_shared<Unpluggable>(
        std::make_shared<sim::UpdatableDevice>(NthDevice(Program::Zuzev, 0, 400)));
    run.hid().Add(unit);
    run.hid().SetSleeper([&](hid::DWORD) {});
    // Serves as a hook that runs during the transfer, not as an interrupt: it pulls the plug once
    // four records have arrived and always answers no. The image has ten records, hence the 4 of
    // 10 expected below.
    run.console().interruptWhen = [&] {
      if (DataReports(unit->Device()) >= 4) unit->unplugged = true;
      return false;
    };
    std::vector<std::string> args{"update", "--json", "--timeout", "3"};
    if (!verify) args.push_back("--no-verify");
    EXPECT_EQ(run.Run(args), cli::kExitDevice) << Result(run);
    EXPECT_THAT(Result(run), HasSubstr("\"result\":\"device_gone\"")) << Result(run);
    EXPECT_THAT(Result(run), HasSubstr("4 of 10 records")) << Result(run);
  }
}

// A second device plugged in while the first restarts into its bootloader must not be taken
// for the first one's bootloader.
TEST(CliFromOutside, ADevicePluggedInDuringTheRestartIsNotSentTheImage) {
  CliRun run(Program::Zuzev);
  auto& first = run.AddDevice(1);
  // The first device is away from 0 to 700 ms after its entry report. The newcomer shows up at 300
  // ms, so the look at 500 ms finds it alone, with an ID the search accepts.
  auto& second = run.AddDevice(2, [](auto& c) { c.appearAtMs = 300; });
  run.Run({"update", "--json", "--timeout", "10"});
  EXPECT_EQ(second.Received().size(), 0u)
      << "the newcomer got " << second.Received().size() << " reports; " << Result(run);
  EXPECT_EQ(DataReports(first), 5u) << Result(run);
}

// Factory: the next unit, plugged in while the last one restarts into its application, is
// neither taken as the last one's verification nor passed over as done.
TEST(CliFromOutside, FactoryNextUnitPluggedInEarlyIsUpdatedToo) {
  CliRun run(Program::Zuzev);
  auto& first = run.AddDevice(1);
  // Stays null until the first unit has taken its five records. The sleeper uses it to add the
  // second unit just once, and then to give it its newer version in turn.
  sim::UpdatableDevice* second = nullptr;
  run.hid().SetSleeper([&](hid::DWORD) {
    ComesBackNewer(first, run.timeline().Now());
    if (second) ComesBackNewer(*second, run.timeline().Now());
    // Plugged in as soon as the first has taken its image.
    if (!second && DataReports(first) == 5)
      second = &run.AddDevice(2, [&](auto& c) { c.appearAtMs = run.timeline().Now(); });
  });
  run.console().interruptWhen = [&] { return run.timeline().Now() > 60'000; };
  run.Run({"update", "--repeat", "--json"});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->EntryReportsAccepted(), 1u) << run.out();
  // Looks at the first unit's own line. The second unit's serial number in it would mean that the
  // newcomer had been taken for the first one coming back.
  for (const std::string& line : run.Events("factory_device"))
    if (line.find("SD-0001") != std::string::npos) {
      EXPECT_THAT(line, Not(HasSubstr("SD-0002"))) << line;
    }
}

// Device strings never reach a terminal raw: no ESC, no BEL, no line feed that forges a line.
TEST(CliFromOutside, DeviceStringsAreShownWithoutControlCharacters) {
  const std::u16string hostile = u"SD\x1b]0;owned\x07\x1b[2K\ndone: forged";
  for (const char* command : {"list", "update"}) {
    CliRun run(Program::Zuzev);
    auto& device = run.AddDevice(0, [&](auto& c) {
      c.application.serial = c.bootloader.serial = hostile;
      c.application.manufacturer = hostile;
    });
    run.hid().SetSleeper([&](hid::DWORD) { ComesBackNewer(device, run.timeline().Now()); });
    run.Run({command});
    // Both streams are searched together, since the strings may appear on either of them,
    // depending on the command.
    const std::string all = run.out() + run.err();
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << command << ": " << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << command;
    // A raw line feed in the serial number would put "done: forged" at the start of a line, where
    // it would look like the program's own result.
    EXPECT_THAT(run.OutLines(), Not(testing::Contains(testing::StartsWith("done: forged"))))
        << command;
  }
}

// U+041B shown by its low byte is 0x1B, ESC.
TEST(CliFromOutside, ALowByteThatIsAControlCodeIsNotSentRaw) {
  CliRun run(Program::Zuzev);
  run.AddDevice(0, [](auto& c) { c.application.product = u"\u041B[31mred"; });
  run.Run({"list"});
  EXPECT_EQ(run.out().find('\x1b'), std::string::npos) << run.out();
}

// --serial with the one device present that may not be opened: the reason is the access, and
// the message and the code agree.
TEST(CliFromOutside, SerialChosenButTheDeviceMayNotBeOpened) {
  CliRun run(Program::Zuzev);
  run.AddDevice(1, [](auto& c) { c.application.faults.openRefused = true; });
  const int code = run.Run({"update", "--serial", "SD-0001", "--json"});
  // The serial number cannot be read from a device that does not open, so the program cannot rule
  // out that this is the one asked for. It must not claim that the device is absent.
  EXPECT_EQ(code, cli::kExitNoAccess) << Result(run);
  EXPECT_THAT(Result(run), HasSubstr("1 could not be, and may be it")) << Result(run);
}

// With a usable device of another serial and one that may not be opened, the wanted one may
// well be the one the user cannot open.
TEST(CliFromOutside, SerialNotFoundWhileAnotherDeviceMayNotBeOpened) {
  CliRun run(Program::Zuzev);
  run.AddDevice(1);
  // This is the wanted unit, but the program can see no more of it than its path. The usable first
  // unit has another serial number and must not turn the answer into a plain "not found".
  run.AddDevice(2, [](auto& c) { c.application.faults.openRefused = true; });
  const int code = run.Run({"update", "--serial", "SD-0002", "--json"});
  EXPECT_EQ(code, cli::kExitNoAccess) << Result(run);
}

// Interrupt in each phase of OrvexUpdate's factory mode.
TEST(CliFromOutside, OrvexFactoryInterruptedMidTransferSaysWhatTheDeviceGot) {
  CliRun run(Program::OrvexUpdate, 400);
  auto& device = run.AddDevice();
  run.console().interruptWhen = [&] { return DataReports(device) >= 4; };
  EXPECT_EQ(run.Run({"update", "--repeat"}), cli::kExitInterrupted);
  EXPECT_THAT(run.err(), HasSubstr("the device took 4 of 10 records and may be left in its "
                                   "bootloader: '" +
                                   std::string(program_settings::kOrvexUpdateConsoleCommand) +
                                   " update' finishes the update"))
      << run.err();
}

// The command that finishes the update is one the shell runs as it stands: a path with a
// space and a quote.
TEST(CliFromOutside, TheFinishCommandQuotesTheImage) {
  CliRun run(Program::Zuzev, 400);
  auto& device = run.AddDevice();
  const auto other = run.Folder() / "my image's.bin";
  std::filesystem::copy_file(run.Folder() / run.ImageName(), other);
  run.console().interruptWhen = [&] { return DataReports(device) >= 3; };
  EXPECT_EQ(run.Run({"update", "--image", other.string()}), cli::kExitInterrupted);
#ifdef _WIN32
  // cmd.exe and PowerShell both take a double-quoted word.
  EXPECT_THAT(run.err(), HasSubstr("--image \"" + other.string() + "\"")) << run.err();
#else
  // Within single quotes a shell has no way to write a single quote. The word is closed, an
  // escaped quote is added and the word is opened again, which gives '\'' in the middle of the
  // name.
  EXPECT_THAT(run.err(), HasSubstr("--image '" + run.Folder().string() + "/my image'\\''s.bin'"))
      << run.err();
#endif
}

// The interrupt in the first search with --wait, for load: nothing was sent.
TEST(CliFromOutside, LoadInterruptedWhileWaitingForADevice) {
  CliRun run(Program::Zuzev);
  run.AddDevice(0, [](auto& c) {
    c.appearAtMs = 1u << 30;
    c.startMode = sim::DeviceMode::Bootloader;
  });
  run.console().interruptWhen = [&] { return run.timeline().Now() > 1'000; };
  EXPECT_EQ(run.Run({"load", "--wait", "--json"}), cli::kExitInterrupted);
  // Load otherwise reckons with a device in its bootloader, but here none was ever seen, so there
  // is no device of which that could be said.
  EXPECT_THAT(Result(run), HasSubstr("\"device_may_be_in_bootloader\":false"));
}

// load: a device that vanishes on its first record is no success.
TEST(CliFromOutside, LoadToADeviceUnpluggedAtOnce) {
  CliRun run(Program::Zuzev);
  auto cfg = NthDevice(Program::Zuzev, 0, 200);
  cfg.startMode = sim::DeviceMode::Bootloader;
  auto unit = std::make_shared<Unpluggable>(std::make_shared<sim::UpdatableDevice>(cfg));
  run.hid().Add(unit);
  run.console().interruptWhen = [&] {
    // Pulls the plug after the first record. The device was in its bootloader from the start and
    // did not get the rest, so the result must still warn that it may be left there.
    if (DataReports(unit->Device()) >= 1) unit->unplugged = true;
    return false;
  };
  EXPECT_EQ(run.Run({"load", "--json", "--timeout", "3"}), cli::kExitDevice) << Result(run);
  EXPECT_THAT(Result(run), HasSubstr("\"device_may_be_in_bootloader\":true")) << Result(run);
}

// Before the transfer began, only the entry report went out: the device took no record. The
// entry report must not be counted as one, in any phase or mode.
struct EntryOnlyCase {
  const char* what;
  Program program;
  std::vector<std::string> args;
  std::function<void(sim::UpdatableDeviceConfig&)> tune;
  std::function<bool(CliRun&, sim::UpdatableDevice&)> when;
};

class CliEntryOnly : public testing::TestWithParam<EntryOnlyCase> {};

TEST_P(CliEntryOnly, NoRecordIsSaidToBeTaken) {
  const EntryOnlyCase& c = GetParam();
  CliRun run(c.program, 400);
  auto& device = run.AddDevice(0, c.tune);
  run.console().interruptWhen = [&] { return c.when(run, device); };
  run.Run(c.args);
  EXPECT_EQ(DataReports(device), 0u);
  // Three forms of the same wrong count: the sentence for people, the factory line, where the date
  // follows the records, and the JSON field. The comma in the last one keeps a count of 10 from
  // matching.
  EXPECT_THAT(run.err() + run.out(), Not(HasSubstr("took 1 of"))) << run.err() << run.out();
  EXPECT_THAT(run.err() + run.out(), Not(HasSubstr("1/10 records  2027"))) << run.out();
  EXPECT_THAT(run.err() + run.out(), Not(HasSubstr("\"records_taken\":1,"))) << run.out();
}

// The moments lie between the entry report and the first record, for single runs and the factory
// mode, as text and as JSON. Where the device never comes back, the timeout ends the single run;
// the factory run goes on until 10 s, long after its 3 s timeout, so the unit's line has been
// written.
INSTANTIATE_TEST_SUITE_P(
    Phases, CliEntryOnly,
    testing::Values(EntryOnlyCase{"ZuzevFrozenWait",
                                  Program::Zuzev,
                                  {"update"},
                                  {},
                                  [](CliRun&, sim::UpdatableDevice& d) {
                                    return d.EntryReportsAccepted() > 0;
                                  }},
                    EntryOnlyCase{"ZuzevFactoryFrozenWait",
                                  Program::Zuzev,
                                  {"update", "--repeat"},
                                  {},
                                  [](CliRun&, sim::UpdatableDevice& d) {
                                    return d.EntryReportsAccepted() > 0;
                                  }},
                    EntryOnlyCase{"ZuzevFactoryFrozenWaitJson",
                                  Program::Zuzev,
                                  {"update", "--repeat", "--json"},
                                  {},
                                  [](CliRun&, sim::UpdatableDevice& d) {
                                    return d.EntryReportsAccepted() > 0;
                                  }},
                    EntryOnlyCase{"OrvexSettling",
                                  Program::OrvexUpdate,
                                  {"update"},
                                  {},
                                  [](CliRun& r, sim::UpdatableDevice& d) {
                                    return d.EntryReportsAccepted() > 0 &&
                                           r.timeline().Now() > 3000;
                                  }},
                    EntryOnlyCase{"ZuzevNeverBack",
                                  Program::Zuzev,
                                  {"update", "--timeout", "3"},
                                  [](auto& c) { c.staysAwayAfterEntry = true; },
                                  [](CliRun&, sim::UpdatableDevice&) { return false; }},
                    EntryOnlyCase{"ZuzevFactoryNeverBackJson",
                                  Program::Zuzev,
                                  {"update", "--repeat", "--timeout", "3", "--json"},
                                  [](auto& c) { c.staysAwayAfterEntry = true; },
                                  [](CliRun& r, sim::UpdatableDevice&) {
                                    return r.timeline().Now() > 10'000;
                                  }}),
    [](const auto& param) { return std::string(param.param.what); });

// A unit whose update failed and that shows again is passed over as tried, not as updated.
TEST(CliFromOutside, FactoryAFailedUnitIsNotSaidToBeUpdated) {
  CliRun run(Program::Zuzev);
  // Back in its application only after the timeout: the run calls it not verified.
  run.AddDevice(1, [](auto& c) { c.restartToApplicationMs = 5'000; });
  // The bootloader is found after 1 s and the return takes 5 s more, so the unit is back at about
  // 6 s. The run goes on until 20 s and has ample time to meet it again.
  run.console().interruptWhen = [&] { return run.timeline().Now() > 20'000; };
  run.Run({"update", "--repeat", "--timeout", "3"});
  EXPECT_THAT(run.out(), HasSubstr("not_verified")) << run.out();
  EXPECT_THAT(run.err(), Not(HasSubstr("skipped: already updated in this run"))) << run.err();
}

// A device that refuses the entry report stays in its application: nothing may say it restarts
// or may be left in its bootloader, nor point to load, which would refuse it.
TEST(CliFromOutside, AnEntryReportTheDeviceRefusedLeavesItInItsApplication) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    auto& device = run.AddDevice(0, [](auto& c) { c.entryGuard = {0x01, 0x02, 0x03}; });
    run.Run({"update", "--json", "--timeout", "3"});
    EXPECT_EQ(device.EntryReportsAccepted(), 0u);
    // The event stands for a report the device took. A script that acts on it would otherwise wait
    // for a restart that does not come.
    EXPECT_THAT(run.Events("entry_report_sent"), IsEmpty())
        << "the device refused it: " << Result(run);
    EXPECT_THAT(Result(run), HasSubstr("\"device_may_be_in_bootloader\":false")) << Result(run);
  }
}

// Two units plugged in together before the factory mode starts: each is updated once, and each
// line names its own unit.
TEST(CliFromOutside, FactoryTwoUnitsAtOnceAreEachUpdated) {
  for (Program program : {Program::Zuzev, Program::OrvexUpdate}) {
    CliRun run(program);
    auto& first = run.AddDevice(1);
    auto& second = run.AddDevice(2);
    run.hid().SetSleeper([&](hid::DWORD) {
      ComesBackNewer(first, run.timeline().Now());
      ComesBackNewer(second, run.timeline().Now());
    });
    // Two minutes are enough for both updates one after the other and for many further looks, in
    // which neither unit may be started a second time.
    run.console().interruptWhen = [&] { return run.timeline().Now() > 120'000; };
    run.Run({"update", "--repeat", "--json"});
    // One entry report and one restart for each unit show that neither was updated twice nor
    // passed over, even though the other one was present all the time.
    EXPECT_EQ(first.EntryReportsAccepted(), 1u);
    EXPECT_EQ(second.EntryReportsAccepted(), 1u);
    EXPECT_EQ(first.RestartsIntoApplication(), 1u);
    EXPECT_EQ(second.RestartsIntoApplication(), 1u);
    const auto lines = run.Events("factory_device");
    std::size_t done = 0;
    for (const std::string& l : lines)
      if (l.find("\"result\":\"done\"") != std::string::npos) ++done;
    EXPECT_EQ(done, 2u) << run.out();
  }
}

// update: a device plugged in while the updated one restarts into its application is no
// verification of the updated one.
TEST(CliFromOutside, AnotherDevicePluggedInDuringVerificationIsNotTheVerifiedOne) {
  CliRun run(Program::Zuzev);
  // The updated device stays away for more than twelve days, so within the timeout the newcomer is
  // the only one that shows.
  auto& first = run.AddDevice(1, [](auto& c) { c.restartToApplicationMs = 1u << 30; });
  sim::UpdatableDevice* second = nullptr;
  run.hid().SetSleeper([&](hid::DWORD) {
    // Plugged in at the first sleep after the last record, with accepted IDs and in its
    // application: it looks just like a successful return, apart from its serial number and path.
    if (!second && DataReports(first) == 5)
      second = &run.AddDevice(2, [&](auto& c) { c.appearAtMs = run.timeline().Now(); });
  });
  const int code = run.Run({"update", "--timeout", "5"});
  EXPECT_NE(code, cli::kExitDone) << run.out();
  EXPECT_THAT(run.out(), Not(HasSubstr("verified"))) << run.out();
}

}  // namespace
