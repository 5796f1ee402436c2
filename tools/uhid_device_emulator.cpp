// Plays one of our devices through /dev/uhid, so the real kernel HID stack and its hidraw
// nodes carry the updaters' reports to it.
//
// The device's behaviour is the served device's model (simulator/served_device.h) on the
// emulator's clock; this program gives it the reports the kernel hands over, and destroys and
// creates the uhid device as the model's device vanishes and comes back. Application mode:
// the configured vendor and application product ID, a feature report with the entry report's
// ID. Bootloader mode: the bootloader product ID with a data report descriptor. Every report
// is logged. Given the image the device is meant to get (by default the one the build ships
// beside the program), it expects that many records and says, once the bootloader has taken
// them and when it ends, whether they were that image, with the entry report and the first
// and last data report it received.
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
#include "simulator/received_image.h"
#include "simulator/served_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using sim::DeviceMode;

constexpr std::uint16_t kErrorReply = EIO;  // any nonzero reply fails the sender's ioctl

const char* ModeName(DeviceMode mode) {
  return mode == DeviceMode::Application ? "application" : "bootloader";
}

// What the device does; the emulator's own defaults over the model's.
sim::ServedDeviceRules DefaultRules() {
  sim::ServedDeviceRules rules;
  rules.entryGuard = device_settings::kZuzevEntryGuard;
  rules.dataReportId = 0;  // 0: the bootloader descriptor declares no report IDs
  rules.resetAfterMs = 20;
  rules.restartToBootloaderMs = 1000;
  rules.restartToApplicationMs = 1000;
  return rules;
}

struct Options {
  std::uint16_t vendorId = device_settings::kVendorId;
  std::uint16_t appPid = device_settings::kPidA1;
  std::uint16_t bootPid = device_settings::kPidB1;
  sim::ServedDeviceRules device = DefaultRules();
  unsigned entryPayload = 64;
  unsigned dataPayload = 64;
  // The build's device strings (UPDATER_DEVICE_MANUFACTURER, UPDATER_DEVICE_PRODUCT).
  std::string manufacturer{device_settings::kDeviceManufacturer};
  std::string product = std::string(device_settings::kDeviceProduct) + " Keypad";
  std::string serial = "ZV-000123";
  // Set: each mode's report descriptor is padded to exactly this many bytes.
  std::optional<unsigned> descriptorBytes;
  std::uint32_t version = 0x0105;
  unsigned lifetimeS = 0;  // 0: until a signal
  std::string logPath;
  // Set: write this mode's report descriptor to standard output and exit (for a USB gadget
  // that is to play the same device).
  std::optional<DeviceMode> printDescriptor;
  // The image the device is meant to get; the build's (a file that may be missing here, in a
  // test guest) unless one is given.
  std::string imagePath = UPDATER_ZUZEV_IMAGE;
  bool imageGiven = false;
  bool recordsGiven = false;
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

std::optional<std::set<std::size_t>> ParseIndexList(std::string_view text) {
  std::set<std::size_t> indexes;
  const auto parts = SplitList(text);
  for (const auto part : *parts) {
    const auto n = ParseNumber<std::size_t>(part, 1'000'000);
    if (!n || *n == 0) return std::nullopt;
    indexes.insert(*n);
  }
  return indexes;
}

void ApplyProgramPreset(Options& o, std::string_view program) {
  if (program == "orvex") {
    o.appPid = device_settings::kPidB2;
    o.bootPid = device_settings::kPidB2;
    o.device.entryGuard = device_settings::kOrvexUpdateEntryGuard;
    o.device.dataReportId = 0x40;
    o.dataPayload = 100;
    o.product = std::string(device_settings::kDeviceProduct) + " Dial";
    o.serial = "OX-004711";
    o.imagePath = UPDATER_ORVEXUPDATE_IMAGE;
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
  --data-length=64          data report payload bytes (report is one longer), at least
                            the 40 bytes of a record
  --manufacturer=TEXT --product=TEXT --serial=TEXT
                            the HID name is "MANUFACTURER PRODUCT", the unique ID SERIAL
  --version=0x0105          HID version; hidraw does not show it (only USB devices have one)
  --descriptor-bytes=N      pad both report descriptors to exactly N bytes (up to 4096, the
                            kernel's largest) with items that change no report
  --reset-after-ms=20       time between the answer to the report that restarts the
                            device and its disappearance
  --restart-delay-ms=1000   away time after the entry report
  --return-delay-ms=1000    away time after the last expected record
  --reject=3,7              refuse these reports of the bootloader (1-based, counted over
                            all it received)
  --image=PATH              the image the device is meant to get (default: the one the build
                            ships beside the program, if any): expect its whole records, and
                            say whether they arrived, with the entry report and the first
                            and last data report received
  --expect-records=N        return to application mode after N data reports accepted in a row
                            (default: the image's records)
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
    auto count = [&]<typename T>(T& out, T max) {
      const auto v = ParseNumber<T>(value, max);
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
      if (ok) o.device.entryGuard = *g;
    } else if (key == "--entry-id") {
      number8(o.device.entryReportId);
      ok = ok && o.device.entryReportId != 0;
    } else if (key == "--entry-length") {
      count(o.entryPayload, unsigned{UHID_DATA_MAX - 1});
      ok = ok && o.entryPayload >= 3;
    } else if (key == "--data-id") {
      number8(o.device.dataReportId);
    } else if (key == "--data-length") {
      count(o.dataPayload, unsigned{UHID_DATA_MAX - 1});
      ok = ok && o.dataPayload >= sim::ServedDevice::kRecordBytes;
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
      count(n, unsigned{HID_MAX_DESCRIPTOR_SIZE});
      if (ok) o.descriptorBytes = n;
    } else if (key == "--reset-after-ms") {
      count(o.device.resetAfterMs, std::uint64_t{10'000});
    } else if (key == "--restart-delay-ms") {
      count(o.device.restartToBootloaderMs, std::uint64_t{3'600'000});
    } else if (key == "--return-delay-ms") {
      count(o.device.restartToApplicationMs, std::uint64_t{3'600'000});
    } else if (key == "--reject") {
      const auto r = ParseIndexList(value);
      ok = r.has_value();
      if (ok) o.device.rejectDataReports = *r;
    } else if (key == "--expect-records") {
      std::size_t n = 0;
      count(n, std::size_t{1'000'000});
      ok = ok && n >= 1;
      if (ok) o.device.recordsPerImage = n;
      o.recordsGiven = true;
    } else if (key == "--image") {
      ok = !value.empty();
      o.imagePath = value;
      o.imageGiven = true;
    } else if (key == "--stay-away") {
      o.device.staysAwayAfterEntry = true;
    } else if (key == "--start-mode") {
      ok = value == "application" || value == "bootloader";
      o.device.startMode =
          value == "application" ? DeviceMode::Application : DeviceMode::Bootloader;
    } else if (key == "--lifetime-s") {
      count(o.lifetimeS, 86'400u);
    } else if (key == "--log") {
      o.logPath = value;
    } else if (key == "--print-descriptor") {
      ok = value == "application" || value == "bootloader";
      o.printDescriptor = value == "application" ? DeviceMode::Application : DeviceMode::Bootloader;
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

std::optional<std::vector<std::uint8_t>> DescriptorOf(const Options& o, DeviceMode mode) {
  auto d = mode == DeviceMode::Application
               ? FeatureDescriptor(o.device.entryReportId, o.entryPayload)
               : FeatureDescriptor(o.device.dataReportId, o.dataPayload);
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
  Emulator(Options options, int uhid, std::optional<sim::ReceivedImage> image)
      : o_(std::move(options)),
        uhid_(uhid),
        log_(o_.logPath),
        device_({o_.entryPayload + 1u, o_.dataPayload + 1u}, o_.device),
        image_(std::move(image)) {}

  bool LogOk() const { return log_.ok(); }

  // What the device received of the image, when it knows the image.
  void Summarise() {
    if (!image_) return;
    for (const std::string& line : image_->Lines()) log_.Line("summary " + line);
  }

  // When the model's device is next due to vanish or come back.
  std::optional<std::uint64_t> NextChangeAt() const { return device_.NextChangeAt(); }

  // Makes the kernel's device what the model's is at nowMs: destroys it once the model's has
  // vanished, creates it once the model's is back; false when /dev/uhid failed.
  bool Follow(std::uint64_t nowMs) {
    const sim::DeviceState state = device_.StateAt(nowMs);
    const bool present = state.mode != DeviceMode::Away;
    if (created_ && (!present || *created_ != state.appearance)) {
      if (!Destroy()) return false;
      if (!present && !device_.NextChangeAt()) log_.Line("event staying-away");
    }
    if (present && !created_) return Create(state.mode, state.appearance);
    return true;
  }

  // Handles one event from the kernel; false when /dev/uhid failed.
  bool HandleEvent(std::uint64_t nowMs) {
    uhid_event ev{};
    const ssize_t n = ::read(uhid_, &ev, sizeof ev);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n < static_cast<ssize_t>(sizeof ev.type)) return true;
    switch (ev.type) {
      case UHID_SET_REPORT:
        return OnSetReport(ev.u.set_report, nowMs);
      case UHID_GET_REPORT:
        return ReplyGetReport(ev.u.get_report.id);
      default:
        return true;  // start, stop, open, close, output: nothing to do
    }
  }

 private:
  bool Create(DeviceMode mode, std::uint64_t appearance) {
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    auto& c = ev.u.create2;
    const bool app = mode == DeviceMode::Application;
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
    created_ = appearance;
    createdMode_ = mode;
    log_.Line("event created mode=" + std::string(ModeName(mode)) + " vid=" + Hex(o_.vendorId, 4) +
              " pid=" + Hex(c.product, 4) + " descriptor=" + std::to_string(c.rd_size));
    return true;
  }

  bool Destroy() {
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    created_.reset();
    log_.Line("event destroyed");
    return Write(ev);
  }

  // Only feature reports reach the device. It answers at once; a restart the report sets off
  // comes when the model says, as hardware finishes the transfer first: uhid fails a request
  // whose device is gone before the sender has been woken.
  bool OnSetReport(const uhid_set_report_req& req, std::uint64_t nowMs) {
    const std::size_t size = std::min<std::size_t>(req.size, UHID_DATA_MAX);
    const std::span<const std::uint8_t> data(req.data, size);
    const bool feature = req.rtype == UHID_FEATURE_REPORT;
    const sim::ReportAnswer answer = feature ? device_.Receive(nowMs, data) : sim::ReportAnswer{};
    log_.Line("report mode=" + std::string(ModeName(createdMode_)) + " kind=" + KindOf(answer) +
              " id=" + Hex(req.rnum, 2) + " len=" + std::to_string(size) + " " +
              (answer.accepted ? "accepted" : "rejected") + " " + HexBytes(data));
    if (image_ && answer.mode == DeviceMode::Application && answer.accepted) image_->Entry(data);
    if (image_ && answer.mode == DeviceMode::Bootloader) {
      image_->Data(data, answer.accepted);
      if (answer.restarts) Summarise();  // the bootloader has taken the whole image
    }
    return Reply(req.id, answer.accepted);
  }

  static std::string KindOf(const sim::ReportAnswer& answer) {
    if (answer.mode == DeviceMode::Application) return "entry";
    if (answer.mode == DeviceMode::Bootloader && answer.wellFormed)
      return "data#" + std::to_string(answer.number);
    return "other";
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
  sim::ServedDevice device_;
  std::optional<sim::ReceivedImage> image_;
  std::optional<std::uint64_t> created_;  // the model's appearance the kernel's device plays
  DeviceMode createdMode_ = DeviceMode::Application;
};

UniqueFd TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return UniqueFd(-1);
  return UniqueFd(signalfd(-1, &set, SFD_CLOEXEC));
}

int PrintDescriptor(const Options& o, DeviceMode mode) {
  const auto descriptor = DescriptorOf(o, mode);
  if (!descriptor) {
    std::cerr << "uhid-device-emulator: the descriptor does not fit --descriptor-bytes\n";
    return 2;
  }
  std::cout.write(reinterpret_cast<const char*>(descriptor->data()),
                  static_cast<std::streamsize>(descriptor->size()));
  return std::cout.good() ? 0 : 1;
}

// Milliseconds since `start` on the emulator's clock, the model's time.
std::uint64_t MillisecondsSince(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count());
}

// Until the model's next change or the end, whichever comes first; rounded up, so that the
// change is due when poll returns.
int PollTimeout(Clock::time_point start, std::optional<std::uint64_t> nextChangeAt,
                Clock::time_point end) {
  auto until = end;
  if (nextChangeAt && start + Milliseconds(*nextChangeAt) < until)
    until = start + Milliseconds(*nextChangeAt);
  const auto left = std::chrono::ceil<Milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

int Run(const Options& options, std::optional<sim::ReceivedImage> image) {
  UniqueFd uhid(::open("/dev/uhid", O_RDWR | O_CLOEXEC));
  if (!uhid.valid()) {
    std::cerr << "uhid-device-emulator: cannot open /dev/uhid: " << std::strerror(errno)
              << " (load the uhid module and run as root)\n";
    return 2;
  }
  UniqueFd signals = TerminationSignals();
  if (!signals.valid()) return 2;
  Emulator emulator(options, uhid.get(), std::move(image));
  if (!emulator.LogOk()) {
    std::cerr << "uhid-device-emulator: cannot write " << options.logPath << '\n';
    return 2;
  }
  const auto start = Clock::now();
  if (!emulator.Follow(0)) return 1;
  const auto end = options.lifetimeS ? start + std::chrono::seconds(options.lifetimeS)
                                     : Clock::time_point::max();
  while (Clock::now() < end) {
    pollfd fds[2] = {{uhid.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, PollTimeout(start, emulator.NextChangeAt(), end));
    if (ready < 0 && errno != EINTR) return 1;
    if (fds[1].revents & POLLIN) break;
    if ((fds[0].revents & POLLIN) && !emulator.HandleEvent(MillisecondsSince(start))) return 1;
    if (!emulator.Follow(MillisecondsSince(start))) return 1;
  }
  emulator.Summarise();
  // Closing /dev/uhid removes the device.
  return 0;
}

// The image the device is meant to get, if any: one given must be there; the build's may be
// missing where the emulator runs (a test guest), and is then not compared.
std::optional<std::optional<sim::ReceivedImage>> ImageOf(Options& o) {
  if (o.imagePath.empty()) return std::optional<sim::ReceivedImage>();
  auto bytes = sim::ReadImageFile(o.imagePath);
  if (!bytes) {
    if (!o.imageGiven) return std::optional<sim::ReceivedImage>();
    std::cerr << "uhid-device-emulator: cannot read the image " << o.imagePath << '\n';
    return std::nullopt;
  }
  sim::ReceivedImage image(std::move(*bytes), o.imagePath);
  if (image.Records() == 0) {
    std::cerr << "uhid-device-emulator: the image " << o.imagePath << " holds no whole record\n";
    return std::nullopt;
  }
  if (!o.recordsGiven) o.device.recordsPerImage = image.Records();
  std::cout << "image " << o.imagePath << ": expecting its " << image.Records() << " records\n";
  return std::optional<sim::ReceivedImage>(std::move(image));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  auto options = ParseOptions(argc, argv);
  if (!options) return 2;
  if (options->printDescriptor) return PrintDescriptor(*options, *options->printDescriptor);
  auto image = ImageOf(*options);
  if (!image) return 2;
  return Run(*options, std::move(*image));
}
