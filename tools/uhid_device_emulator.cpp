// Plays one of our devices through /dev/uhid, so the real kernel HID stack and its hidraw
// nodes carry the updaters' reports to it.
//
// Application mode: the configured vendor and application product ID, a feature report with
// the entry report's ID. An entry report with the right guard bytes restarts the device: it
// disappears and, after a delay, comes back in bootloader mode under the bootloader product
// ID with a data report descriptor. Once the expected number of data reports has been
// accepted in a row it restarts into application mode again. Every report is logged.
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/posix/unique_fd.h"
#include "device_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr std::uint8_t kEntryReportId = 8;
constexpr std::uint16_t kErrorReply = EIO;  // any nonzero reply fails the sender's ioctl

enum class Mode { kApplication, kBootloader };

const char* ModeName(Mode mode) {
  return mode == Mode::kApplication ? "application" : "bootloader";
}

struct Options {
  std::uint16_t vendorId = device_settings::kVendorId;
  std::uint16_t appPid = device_settings::kPidA1;
  std::uint16_t bootPid = device_settings::kPidB1;
  std::array<std::uint8_t, 3> guard = device_settings::kZuzevEntryGuard;
  std::uint8_t entryReportId = kEntryReportId;
  unsigned entryPayload = 64;
  std::uint8_t dataReportId = 0;  // 0: the bootloader descriptor declares no report IDs
  unsigned dataPayload = 64;
  std::string manufacturer = "Tellavin Devices";
  std::string product = "Zuzev Pad";
  std::string serial = "ZV-000123";
  // Set: each mode's report descriptor is padded to exactly this many bytes.
  std::optional<unsigned> descriptorBytes;
  std::uint32_t version = 0x0105;
  unsigned resetAfterMs = 20;
  unsigned restartDelayMs = 1000;
  unsigned returnDelayMs = 1000;
  std::set<unsigned> rejected;  // 1-based indexes of data reports to refuse
  std::optional<unsigned> expectedRecords;
  bool stayAway = false;
  Mode startMode = Mode::kApplication;
  unsigned lifetimeS = 0;  // 0: until a signal
  std::string logPath;
  // Set: write this mode's report descriptor to standard output and exit (for a USB gadget
  // that is to play the same device).
  std::optional<Mode> printDescriptor;
};

using base::UniqueFd;

// ---- Option parsing ----------------------------------------------------------------------

template <typename T>
std::optional<T> ParseNumber(std::string_view text, T max) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return static_cast<T>(value);
}

std::optional<std::vector<std::string_view>> SplitList(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

std::optional<std::array<std::uint8_t, 3>> ParseGuard(std::string_view text) {
  const auto parts = SplitList(text);
  if (!parts || parts->size() != 3) return std::nullopt;
  std::array<std::uint8_t, 3> guard{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto b = ParseNumber<std::uint8_t>((*parts)[i], 0xFF);
    if (!b) return std::nullopt;
    guard[i] = *b;
  }
  return guard;
}

std::optional<std::set<unsigned>> ParseIndexList(std::string_view text) {
  std::set<unsigned> indexes;
  const auto parts = SplitList(text);
  for (const auto part : *parts) {
    const auto n = ParseNumber<unsigned>(part, 1'000'000);
    if (!n || *n == 0) return std::nullopt;
    indexes.insert(*n);
  }
  return indexes;
}

void ApplyProgramPreset(Options& o, std::string_view program) {
  if (program == "orvex") {
    o.appPid = device_settings::kPidB2;
    o.bootPid = device_settings::kPidB2;
    o.guard = device_settings::kOrvexUpdateEntryGuard;
    o.dataReportId = 0x40;
    o.dataPayload = 100;
    o.manufacturer = "Tellavin Devices";
    o.product = "Orvex Pad";
    o.serial = "OX-004711";
  }
}

constexpr std::string_view kUsage =
    R"(usage: uhid-device-emulator [options]   (needs /dev/uhid, usually root)
  --program=zuzev|orvex     preset of IDs, guard and data report (default zuzev); other
                            options override it
  --vid=ID                  vendor ID               defaults: the build's device
  --app-pid=ID              application product ID  family (Zuzev: A1 and B1,
  --boot-pid=ID             bootloader product ID   OrvexUpdate: B2 for both)
  --guard=B1,B2,B3          guard bytes 1..3 of the entry report (the program's guard)
  --entry-id=8              report ID of the entry report
  --entry-length=64         entry report payload bytes (report is one longer)
  --data-id=0               data report ID in bootloader mode (0: no report IDs)
  --data-length=64          data report payload bytes (report is one longer)
  --manufacturer=TEXT --product=TEXT --serial=TEXT
                            the HID name is "MANUFACTURER PRODUCT", the unique ID SERIAL
  --version=0x0105          HID version; hidraw does not show it (only USB devices have one)
  --descriptor-bytes=N      pad both report descriptors to exactly N bytes (up to 4096, the
                            kernel's largest) with items that change no report
  --reset-after-ms=20       time between the answer to the report that restarts the
                            device and its disappearance
  --restart-delay-ms=1000   away time after the entry report
  --return-delay-ms=1000    away time after the last expected record
  --reject=3,7              refuse these data reports (1-based, counted over all received)
  --expect-records=N        return to application mode after N data reports accepted in a row
  --stay-away               never come back after the entry report
  --start-mode=application|bootloader
                            the mode the device is created in (default application)
  --lifetime-s=N            exit after N seconds (default: run until SIGINT/SIGTERM)
  --log=PATH                record every report received
  --print-descriptor=application|bootloader
                            write that mode's report descriptor to standard output, exit
)";

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (const auto arg : args)
    if (arg.starts_with("--program=")) ApplyProgramPreset(o, arg.substr(10));
  for (const auto arg : args) {
    const auto eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : arg.substr(eq + 1);
    bool ok = true;
    auto number16 = [&](std::uint16_t& out) {
      const auto v = ParseNumber<std::uint16_t>(value, 0xFFFF);
      ok = v.has_value();
      if (ok) out = *v;
    };
    auto number8 = [&](std::uint8_t& out) {
      const auto v = ParseNumber<std::uint8_t>(value, 0xFF);
      ok = v.has_value();
      if (ok) out = *v;
    };
    auto count = [&](unsigned& out, unsigned max) {
      const auto v = ParseNumber<unsigned>(value, max);
      ok = v.has_value();
      if (ok) out = *v;
    };
    if (key == "--program") {
      ok = value == "zuzev" || value == "orvex";
    } else if (key == "--vid") {
      number16(o.vendorId);
    } else if (key == "--app-pid") {
      number16(o.appPid);
    } else if (key == "--boot-pid") {
      number16(o.bootPid);
    } else if (key == "--guard") {
      const auto g = ParseGuard(value);
      ok = g.has_value();
      if (ok) o.guard = *g;
    } else if (key == "--entry-id") {
      number8(o.entryReportId);
      ok = ok && o.entryReportId != 0;
    } else if (key == "--entry-length") {
      count(o.entryPayload, UHID_DATA_MAX - 1);
      ok = ok && o.entryPayload >= 3;
    } else if (key == "--data-id") {
      number8(o.dataReportId);
    } else if (key == "--data-length") {
      count(o.dataPayload, UHID_DATA_MAX - 1);
      ok = ok && o.dataPayload >= 1;
    } else if (key == "--manufacturer") {
      o.manufacturer = value;
    } else if (key == "--product") {
      o.product = value;
    } else if (key == "--serial") {
      o.serial = value;
    } else if (key == "--version") {
      const auto v = ParseNumber<std::uint32_t>(value, 0xFFFFFFFFu);
      ok = v.has_value();
      if (ok) o.version = *v;
    } else if (key == "--descriptor-bytes") {
      unsigned n = 0;
      count(n, HID_MAX_DESCRIPTOR_SIZE);
      if (ok) o.descriptorBytes = n;
    } else if (key == "--reset-after-ms") {
      count(o.resetAfterMs, 10'000);
    } else if (key == "--restart-delay-ms") {
      count(o.restartDelayMs, 3'600'000);
    } else if (key == "--return-delay-ms") {
      count(o.returnDelayMs, 3'600'000);
    } else if (key == "--reject") {
      const auto r = ParseIndexList(value);
      ok = r.has_value();
      if (ok) o.rejected = *r;
    } else if (key == "--expect-records") {
      unsigned n = 0;
      count(n, 1'000'000);
      ok = ok && n >= 1;
      if (ok) o.expectedRecords = n;
    } else if (key == "--stay-away") {
      o.stayAway = true;
    } else if (key == "--start-mode") {
      ok = value == "application" || value == "bootloader";
      o.startMode = value == "application" ? Mode::kApplication : Mode::kBootloader;
    } else if (key == "--lifetime-s") {
      count(o.lifetimeS, 86'400);
    } else if (key == "--log") {
      o.logPath = value;
    } else if (key == "--print-descriptor") {
      ok = value == "application" || value == "bootloader";
      o.printDescriptor = value == "application" ? Mode::kApplication : Mode::kBootloader;
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "uhid-device-emulator: bad option '" << arg << "'\n" << kUsage;
      return std::nullopt;
    }
  }
  return o;
}

// ---- The device --------------------------------------------------------------------------

// A vendor-defined collection with one feature report of `payload` bytes.
std::vector<std::uint8_t> FeatureDescriptor(std::uint8_t reportId, unsigned payload) {
  std::vector<std::uint8_t> d{
      0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xA1, 0x01,        // Collection (Application)
  };
  if (reportId != 0) d.insert(d.end(), {0x85, reportId});  // Report ID
  d.insert(d.end(), {
                        0x09, 0x01,        // Usage (1)
                        0x15, 0x00,        // Logical Minimum (0)
                        0x26, 0xFF, 0x00,  // Logical Maximum (255)
                        0x75, 0x08,        // Report Size (8)
                        0x96, static_cast<std::uint8_t>(payload & 0xFF),
                        static_cast<std::uint8_t>(payload >> 8),  // Report Count
                        0xB1, 0x02,                               // Feature (Data, Var, Abs)
                        0xC0,                                     // End Collection
                    });
  return d;
}

// Pads a descriptor to `total` bytes right after its Collection item with Logical Minimum (0)
// items, which the field after them sets again: the reports stay as they were. Nullopt when
// the descriptor is already longer.
std::optional<std::vector<std::uint8_t>> PadDescriptor(std::vector<std::uint8_t> d,
                                                       std::size_t total) {
  constexpr std::size_t kAfterCollection = 7;
  if (d.size() > total) return std::nullopt;
  std::vector<std::uint8_t> filler;
  if ((total - d.size()) % 2 == 1) filler.push_back(0x14);  // Logical Minimum, no data: 0
  while (filler.size() < total - d.size()) filler.insert(filler.end(), {0x15, 0x00});
  d.insert(d.begin() + kAfterCollection, filler.begin(), filler.end());
  return d;
}

std::optional<std::vector<std::uint8_t>> DescriptorOf(const Options& o, Mode mode) {
  auto d = mode == Mode::kApplication ? FeatureDescriptor(o.entryReportId, o.entryPayload)
                                      : FeatureDescriptor(o.dataReportId, o.dataPayload);
  if (!o.descriptorBytes) return d;
  return PadDescriptor(std::move(d), *o.descriptorBytes);
}

void CopyText(std::span<__u8> field, std::string_view text) {
  const std::size_t n = std::min(text.size(), field.size() - 1);
  std::memcpy(field.data(), text.data(), n);
  field[n] = 0;
}

class Log {
 public:
  explicit Log(const std::string& path) : toFile_(!path.empty()) {
    if (toFile_) file_.open(path, std::ios::trunc);
  }
  bool ok() const { return !toFile_ || (file_.is_open() && file_.good()); }
  void Line(const std::string& line) {
    std::cout << line << '\n' << std::flush;
    if (toFile_) file_ << line << '\n' << std::flush;
  }

 private:
  bool toFile_;
  std::ofstream file_;
};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

class Emulator {
 public:
  Emulator(Options options, int uhid) : o_(std::move(options)), uhid_(uhid), log_(o_.logPath) {}

  bool LogOk() const { return log_.ok(); }

  bool Create(Mode mode) {
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    auto& c = ev.u.create2;
    const bool app = mode == Mode::kApplication;
    const std::string product = app ? o_.product : o_.product + " Bootloader";
    CopyText(c.name, o_.manufacturer + " " + product);
    CopyText(c.phys, "uhid-device-emulator");
    CopyText(c.uniq, o_.serial);
    const auto descriptor = DescriptorOf(o_, mode);
    if (!descriptor || descriptor->size() > sizeof c.rd_data) {
      std::cerr << "uhid-device-emulator: the " << ModeName(mode)
                << " descriptor does not fit --descriptor-bytes\n";
      return false;
    }
    std::memcpy(c.rd_data, descriptor->data(), descriptor->size());
    c.rd_size = static_cast<__u16>(descriptor->size());
    c.bus = 0x03;  // USB
    c.vendor = o_.vendorId;
    c.product = app ? o_.appPid : o_.bootPid;
    c.version = o_.version;
    if (!Write(ev)) return false;
    mode_ = mode;
    present_ = true;
    streak_ = 0;
    log_.Line("event created mode=" + std::string(ModeName(mode)) + " vid=" + Hex(o_.vendorId, 4) +
              " pid=" + Hex(c.product, 4) + " descriptor=" + std::to_string(c.rd_size));
    return true;
  }

  bool Destroy() {
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    present_ = false;
    log_.Line("event destroyed");
    return Write(ev);
  }

  // Handles one event from the kernel; false when /dev/uhid failed.
  bool HandleEvent() {
    uhid_event ev{};
    const ssize_t n = ::read(uhid_, &ev, sizeof ev);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n < static_cast<ssize_t>(sizeof ev.type)) return true;
    switch (ev.type) {
      case UHID_SET_REPORT:
        return OnSetReport(ev.u.set_report);
      case UHID_GET_REPORT:
        return ReplyGetReport(ev.u.get_report.id);
      default:
        return true;  // start, stop, open, close, output: nothing to do
    }
  }

  std::optional<Clock::time_point> Deadline() const {
    if (pending_.step == Step::kNone) return std::nullopt;
    return pending_.when;
  }

  bool RunPending() {
    switch (pending_.step) {
      case Step::kNone:
        return true;
      case Step::kDestroy: {
        const bool ok = Destroy();
        if (pending_.never) {
          pending_.step = Step::kNone;
          log_.Line("event staying-away");
        } else {
          pending_.step = Step::kCreate;
          pending_.when = Clock::now() + Milliseconds(pending_.awayMs);
        }
        return ok;
      }
      case Step::kCreate:
        pending_.step = Step::kNone;
        return Create(pending_.next);
    }
    return true;
  }

 private:
  bool OnSetReport(const uhid_set_report_req& req) {
    const std::size_t size = std::min<std::size_t>(req.size, UHID_DATA_MAX);
    const std::span<const std::uint8_t> data(req.data, size);
    const bool feature = req.rtype == UHID_FEATURE_REPORT;
    bool accepted = false;
    std::string kind = "other";
    if (present_ && feature && mode_ == Mode::kApplication) {
      accepted = IsEntryReport(req.rnum, data);
      kind = "entry";
    } else if (present_ && feature && mode_ == Mode::kBootloader && IsDataReport(req.rnum, data)) {
      ++dataIndex_;
      accepted = !o_.rejected.contains(dataIndex_);
      kind = "data#" + std::to_string(dataIndex_);
    }
    log_.Line("report mode=" + std::string(ModeName(mode_)) + " kind=" + kind +
              " id=" + Hex(req.rnum, 2) + " len=" + std::to_string(size) + " " +
              (accepted ? "accepted" : "rejected") + " " + HexBytes(data));
    if (!Reply(req.id, accepted)) return false;
    if (!accepted) {
      streak_ = 0;
      return true;
    }
    if (kind == "entry") {
      Restart(Mode::kBootloader, o_.restartDelayMs, o_.stayAway);
    } else if (kind != "other") {
      ++streak_;
      if (o_.expectedRecords && streak_ == *o_.expectedRecords)
        Restart(Mode::kApplication, o_.returnDelayMs, false);
    }
    return true;
  }

  bool IsEntryReport(std::uint8_t rnum, std::span<const std::uint8_t> data) const {
    return rnum == o_.entryReportId && data.size() == o_.entryPayload + 1u && data[0] == rnum &&
           std::equal(o_.guard.begin(), o_.guard.end(), data.begin() + 1);
  }

  bool IsDataReport(std::uint8_t rnum, std::span<const std::uint8_t> data) const {
    return rnum == o_.dataReportId && data.size() == o_.dataPayload + 1u && data[0] == rnum;
  }

  // The device resets a moment after its answer, as hardware finishes the transfer first:
  // uhid fails a request whose device is gone before the sender has been woken.
  void Restart(Mode next, unsigned awayMs, bool never) {
    if (pending_.step != Step::kNone) return;
    pending_ = {Step::kDestroy, Clock::now() + Milliseconds(o_.resetAfterMs), next, awayMs, never};
  }

  bool Reply(std::uint32_t id, bool accepted) {
    uhid_event ev{};
    ev.type = UHID_SET_REPORT_REPLY;
    ev.u.set_report_reply.id = id;
    ev.u.set_report_reply.err = accepted ? 0 : kErrorReply;
    return Write(ev);
  }

  // The device answers no GET_REPORT; the kernel turns the error into EIO.
  bool ReplyGetReport(std::uint32_t id) {
    uhid_event ev{};
    ev.type = UHID_GET_REPORT_REPLY;
    ev.u.get_report_reply.id = id;
    ev.u.get_report_reply.err = kErrorReply;
    return Write(ev);
  }

  bool Write(const uhid_event& ev) {
    const ssize_t n = ::write(uhid_, &ev, sizeof ev);
    if (n != static_cast<ssize_t>(sizeof ev)) {
      std::cerr << "uhid-device-emulator: write to /dev/uhid failed: " << std::strerror(errno)
                << '\n';
      return false;
    }
    return true;
  }

  Options o_;
  int uhid_;
  Log log_;
  Mode mode_ = Mode::kApplication;
  bool present_ = false;
  unsigned dataIndex_ = 0;
  unsigned streak_ = 0;
  enum class Step { kNone, kDestroy, kCreate };
  struct Pending {
    Step step = Step::kNone;
    Clock::time_point when{};
    Mode next = Mode::kApplication;
    unsigned awayMs = 0;
    bool never = false;
  };
  Pending pending_;
};

UniqueFd TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return UniqueFd(-1);
  return UniqueFd(signalfd(-1, &set, SFD_CLOEXEC));
}

int PrintDescriptor(const Options& o, Mode mode) {
  const auto descriptor = DescriptorOf(o, mode);
  if (!descriptor) {
    std::cerr << "uhid-device-emulator: the descriptor does not fit --descriptor-bytes\n";
    return 2;
  }
  std::cout.write(reinterpret_cast<const char*>(descriptor->data()),
                  static_cast<std::streamsize>(descriptor->size()));
  return std::cout.good() ? 0 : 1;
}

int PollTimeout(std::optional<Clock::time_point> deadline, Clock::time_point end) {
  auto until = end;
  if (deadline && *deadline < until) until = *deadline;
  const auto left = std::chrono::duration_cast<Milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

int Run(const Options& options) {
  UniqueFd uhid(::open("/dev/uhid", O_RDWR | O_CLOEXEC));
  if (!uhid.valid()) {
    std::cerr << "uhid-device-emulator: cannot open /dev/uhid: " << std::strerror(errno)
              << " (load the uhid module and run as root)\n";
    return 2;
  }
  UniqueFd signals = TerminationSignals();
  if (!signals.valid()) return 2;
  Emulator emulator(options, uhid.get());
  if (!emulator.LogOk()) {
    std::cerr << "uhid-device-emulator: cannot write " << options.logPath << '\n';
    return 2;
  }
  if (!emulator.Create(options.startMode)) return 1;
  const auto end = options.lifetimeS ? Clock::now() + std::chrono::seconds(options.lifetimeS)
                                     : Clock::time_point::max();
  while (Clock::now() < end) {
    pollfd fds[2] = {{uhid.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, PollTimeout(emulator.Deadline(), end));
    if (ready < 0 && errno != EINTR) return 1;
    if (fds[1].revents & POLLIN) break;
    if ((fds[0].revents & POLLIN) && !emulator.HandleEvent()) return 1;
    if (const auto deadline = emulator.Deadline(); deadline && Clock::now() >= *deadline)
      if (!emulator.RunPending()) return 1;
  }
  // Closing /dev/uhid removes the device.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  const auto options = ParseOptions(argc, argv);
  if (!options) return 2;
  if (options->printDescriptor) return PrintDescriptor(*options, *options->printDescriptor);
  return Run(*options);
}
