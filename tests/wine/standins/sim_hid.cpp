// A stand-in hid.dll for the Wine tests: one simulated updater device plus fixed decoys.
//
// The device is the served device's model (simulator/served_device.h) on the tick count,
// set up from C:\simhid\config.txt ("key value" lines). It starts in application mode (or in
// its bootloader with "start boot"); the entry report makes it vanish for vanish_ms and come
// back in bootloader mode, under other IDs and another report length. Data reports carry
// data_id in byte 0; chosen ones (by their number, counted from 1) are rejected, which
// restarts the bootloader's count. After records_expected accepted records in a row it
// vanishes for return_ms and comes back in application mode. Every report goes to
// C:\simhid\log.txt.
//
// Two things real Windows does that Wine's HID stack never shows, each for a mode ("app" or
// "boot"): "two_collections MODE" lists the device in that mode as two interfaces under the
// same IDs and strings, as Windows lists a device's top-level collections, the first
// (<mode>-col1) without feature reports; "no_manufacturer MODE" makes the manufacturer
// string query fail in that mode, as for a device that has no such string.
//
// Interfaces are real files (C:\simhid\<name>) so that kernel32's CreateFileA opens them; a
// handle is mapped back to its interface through the file's final path. The stand-in
// setupapi.dll lists the present interfaces through SimHid_Interface.
#include <windows.h>

// The system's headers declare the HID functions for C only.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/served_device.h"

namespace {

constexpr char kSimDir[] = "C:\\simhid\\";
constexpr std::size_t kMaxDecoys = 4;  // the stand-in setupapi.dll lists at most 8

struct Ids {
  USHORT vid = 0, pid = 0, version = 0, featureLength = 0;
};

struct Decoy {
  std::string name;
  Ids ids;
};

struct Config {
  Ids application, bootloader;
  std::wstring manufacturer, product, serial;
  sim::ServedDeviceRules rules;
  DWORD dataDelayMs = 0;
  std::vector<Decoy> decoys;
  bool refusingInterface = false;  // an interface whose file does not exist: CreateFileA refuses it
  std::set<sim::DeviceMode> twoCollections;
  std::set<sim::DeviceMode> noManufacturer;
};

// Which interface a handle was opened on; a mode's first collection answers as its mode
// does, with no feature reports.
enum Interface : int {
  kNoInterface = -1,
  kApplication = 0,
  kBootloader = 1,
  kApplicationCollection = 2,
  kBootloaderCollection = 3,
  kFirstDecoy = 4,
};

constexpr Ids WithoutFeatureReports(Ids ids) {
  ids.featureLength = 0;
  return ids;
}

std::uint64_t Now() { return GetTickCount64(); }

unsigned long Number(const char* text) { return std::strtoul(text, nullptr, 0); }

// "Caf\xE9" style escapes become single UTF-16 units, so codes 128..255 can be tested.
std::wstring ParseText(const char* text) {
  std::wstring out;
  while (*text) {
    if (text[0] == '\\' && text[1] == 'x' && text[2] && text[3]) {
      const char hex[3] = {text[2], text[3], 0};
      out.push_back(static_cast<wchar_t>(std::strtoul(hex, nullptr, 16)));
      text += 4;
    } else {
      out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text++)));
    }
  }
  return out;
}

// "VID PID VERSION LENGTH", the first three in hex.
Ids ParseIds(const char* value) {
  unsigned vid = 0, pid = 0, version = 0, length = 0;
  if (std::sscanf(value, "%x %x %x %u", &vid, &pid, &version, &length) != 4) return {};
  return {static_cast<USHORT>(vid), static_cast<USHORT>(pid), static_cast<USHORT>(version),
          static_cast<USHORT>(length)};
}

std::array<std::uint8_t, 3> ParseGuard(const char* value) {
  unsigned a = 0, b = 0, c = 0;
  std::sscanf(value, "%x %x %x", &a, &b, &c);
  return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)};
}

sim::DeviceMode ParseMode(const char* value) {
  return std::strcmp(value, "boot") == 0 ? sim::DeviceMode::Bootloader
                                         : sim::DeviceMode::Application;
}

void ApplySetting(Config& c, const char* key, const char* value) {
  const auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  if (is("app")) {
    c.application = ParseIds(value);
  } else if (is("boot")) {
    c.bootloader = ParseIds(value);
  } else if (is("start")) {
    c.rules.startMode = ParseMode(value);
  } else if (is("two_collections")) {
    c.twoCollections.insert(ParseMode(value));
  } else if (is("no_manufacturer")) {
    c.noManufacturer.insert(ParseMode(value));
  } else if (is("manufacturer")) {
    c.manufacturer = ParseText(value);
  } else if (is("product")) {
    c.product = ParseText(value);
  } else if (is("serial")) {
    c.serial = ParseText(value);
  } else if (is("guard")) {
    c.rules.entryGuard = ParseGuard(value);
  } else if (is("data_id")) {
    c.rules.dataReportId = static_cast<std::uint8_t>(Number(value));
  } else if (is("vanish_ms")) {
    c.rules.restartToBootloaderMs = Number(value);
  } else if (is("return_ms")) {
    c.rules.restartToApplicationMs = Number(value);
  } else if (is("records_expected")) {
    c.rules.recordsPerImage = Number(value);
  } else if (is("data_delay_ms")) {
    c.dataDelayMs = Number(value);
  } else if (is("reject")) {
    c.rules.rejectDataReports.insert(Number(value));
  } else if (is("refusing_interface")) {
    c.refusingInterface = true;
  } else if (is("decoy") && c.decoys.size() < kMaxDecoys) {
    c.decoys.push_back({"decoy" + std::to_string(c.decoys.size()), ParseIds(value)});
  }
}

Config ReadConfig() {
  Config c;
  // A delay the configuration does not name is 0.
  c.rules.restartToBootloaderMs = 0;
  c.rules.restartToApplicationMs = 0;
  FILE* f = std::fopen((std::string(kSimDir) + "config.txt").c_str(), "rb");
  if (!f) return c;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\r\n")] = 0;
    char* value = std::strchr(line, ' ');
    if (!value) continue;
    *value++ = 0;
    ApplySetting(c, line, value);
  }
  std::fclose(f);
  return c;
}

__attribute__((format(printf, 2, 3))) void Log(std::uint64_t nowMs, const char* format, ...) {
  FILE* f = std::fopen((std::string(kSimDir) + "log.txt").c_str(), "ab");
  if (!f) return;
  std::fprintf(f, "%llu ", static_cast<unsigned long long>(nowMs));
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

// The first `count` bytes, in upper-case hex.
std::string Hex(std::span<const std::uint8_t> bytes, std::size_t count) {
  std::string out;
  char pair[3];
  for (const std::uint8_t b : bytes.first(std::min(count, bytes.size()))) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    out += pair;
  }
  return out;
}

const char* ModeName(sim::DeviceMode mode) {
  return mode == sim::DeviceMode::Bootloader ? "boot" : "app";
}

class StandIn {
 public:
  StandIn()
      : config_(ReadConfig()),
        device_({config_.application.featureLength, config_.bootloader.featureLength},
                config_.rules),
        seen_(device_.StateAt(Now()).appearance) {}

  // The interface names present now, in the order SetupAPI lists them.
  std::vector<std::string> Present(std::uint64_t nowMs) {
    std::vector<std::string> names;
    for (const Decoy& d : config_.decoys) names.push_back(d.name);
    if (config_.refusingInterface) names.push_back("refusing");
    const sim::DeviceMode mode = Settle(nowMs);
    if (mode == sim::DeviceMode::Away) return names;
    if (config_.twoCollections.contains(mode))
      names.push_back(std::string(ModeName(mode)) + "-col1");
    names.push_back(ModeName(mode));
    return names;
  }

  // The IDs an interface answers with right now, or null when it is not there.
  const Ids* PresentIds(int which, std::uint64_t nowMs) {
    if (which >= kFirstDecoy)
      return &config_.decoys[static_cast<std::size_t>(which - kFirstDecoy)].ids;
    if (ModeOf(which) != Settle(nowMs)) return nullptr;
    switch (which) {
      case kApplication:
        return &config_.application;
      case kBootloader:
        return &config_.bootloader;
      case kApplicationCollection:
        return &applicationCollection_;
      case kBootloaderCollection:
        return &bootloaderCollection_;
      default:
        return nullptr;
    }
  }

  // The mode in which the device's own interface `which` is there; Away for the others.
  sim::DeviceMode ModeOf(int which) const {
    switch (which) {
      case kApplication:
        return sim::DeviceMode::Application;
      case kBootloader:
        return sim::DeviceMode::Bootloader;
      case kApplicationCollection:
        return config_.twoCollections.contains(sim::DeviceMode::Application)
                   ? sim::DeviceMode::Application
                   : sim::DeviceMode::Away;
      case kBootloaderCollection:
        return config_.twoCollections.contains(sim::DeviceMode::Bootloader)
                   ? sim::DeviceMode::Bootloader
                   : sim::DeviceMode::Away;
      default:
        return sim::DeviceMode::Away;
    }
  }

  int InterfaceOf(HANDLE h) const {
    WCHAR path[MAX_PATH];
    const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= MAX_PATH) return kNoInterface;
    const WCHAR* name = std::wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    if (!_wcsicmp(name, L"app")) return kApplication;
    if (!_wcsicmp(name, L"boot")) return kBootloader;
    if (!_wcsicmp(name, L"app-col1")) return kApplicationCollection;
    if (!_wcsicmp(name, L"boot-col1")) return kBootloaderCollection;
    for (std::size_t i = 0; i < config_.decoys.size(); ++i) {
      const std::wstring wide(config_.decoys[i].name.begin(), config_.decoys[i].name.end());
      if (!_wcsicmp(name, wide.c_str())) return kFirstDecoy + static_cast<int>(i);
    }
    return kNoInterface;
  }

  // Hands a report to the device; returns whether it was accepted and sets how long the
  // answer takes.
  bool SetFeature(HANDLE h, std::span<const std::uint8_t> report, DWORD& delayMs) {
    const std::uint64_t now = Now();
    const int which = InterfaceOf(h);
    delayMs = 0;
    if (report.empty() || !PresentIds(which, now)) {
      Log(now, "setfeature on absent interface len=%lu", static_cast<unsigned long>(report.size()));
      return false;
    }
    if (which >= kFirstDecoy) {
      Log(now, "setfeature on decoy");
      return false;
    }
    if (which == kApplicationCollection || which == kBootloaderCollection) {
      Log(now, "setfeature on a collection without feature reports len=%lu",
          static_cast<unsigned long>(report.size()));
      return false;
    }
    const sim::ReportAnswer answer = device_.Receive(now, report);
    if (answer.mode == sim::DeviceMode::Application) {
      LogEntryReport(now, answer, report);
    } else {
      LogDataReport(now, answer, report);
      delayMs = config_.dataDelayMs;
    }
    return answer.accepted;
  }

  // One of the device's strings, the same on each of its collections; the decoys have none,
  // nor has a mode without a manufacturer string that one. A refused manufacturer query is
  // logged, since the programs probe the device with it.
  const std::wstring* Text(int which, std::wstring Config::*field) {
    const sim::DeviceMode mode = ModeOf(which);
    if (mode == sim::DeviceMode::Away) return nullptr;
    if (field == &Config::manufacturer && config_.noManufacturer.contains(mode)) {
      Log(Now(), "manufacturer refused %s", ModeName(mode));
      return nullptr;
    }
    return &(config_.*field);
  }

  std::mutex& Lock() { return lock_; }

 private:
  // Brings the device to where it stands now, noting each time it comes back.
  sim::DeviceMode Settle(std::uint64_t nowMs) {
    const sim::DeviceState state = device_.StateAt(nowMs);
    if (state.mode != sim::DeviceMode::Away && state.appearance != seen_) {
      seen_ = state.appearance;
      Log(nowMs, "return %s", ModeName(state.mode));
    }
    return state.mode;
  }

  void LogEntryReport(std::uint64_t nowMs, const sim::ReportAnswer& answer,
                      std::span<const std::uint8_t> report) {
    Log(nowMs, "entry %s len=%lu head=%s", answer.accepted ? "accepted" : "refused",
        static_cast<unsigned long>(report.size()), Hex(report, 8).c_str());
    if (answer.restarts)
      Log(nowMs, "vanish %lu", static_cast<unsigned long>(device_.Rules().restartToBootloaderMs));
  }

  void LogDataReport(std::uint64_t nowMs, const sim::ReportAnswer& answer,
                     std::span<const std::uint8_t> report) {
    Log(nowMs, "data %lu %s len=%lu bytes=%s", static_cast<unsigned long>(answer.number),
        answer.accepted ? "accepted" : "rejected", static_cast<unsigned long>(report.size()),
        Hex(report, 1 + sim::ServedDevice::kRecordBytes).c_str());
    if (!answer.restarts) return;
    Log(nowMs, "complete %lu", static_cast<unsigned long>(device_.Rules().recordsPerImage));
    Log(nowMs, "vanish %lu", static_cast<unsigned long>(device_.Rules().restartToApplicationMs));
  }

  Config config_;
  Ids applicationCollection_ = WithoutFeatureReports(config_.application);
  Ids bootloaderCollection_ = WithoutFeatureReports(config_.bootloader);
  sim::ServedDevice device_;
  std::uint64_t seen_;  // the device's appearance last noted
  std::mutex lock_;
};

// One device per process, as the system's hid.dll serves one machine.
StandIn& TheStandIn() {
  static StandIn standIn;
  return standIn;
}

struct Preparsed {
  DWORD magic;
  USHORT featureLength;
};
constexpr DWORD kPreparsedMagic = 0x44494853u;

BOOLEAN CopyString(HANDLE h, std::wstring Config::*field, PVOID buffer, ULONG length) {
  StandIn& s = TheStandIn();
  std::lock_guard<std::mutex> locked(s.Lock());
  const int which = s.InterfaceOf(h);
  if (!buffer || !s.PresentIds(which, Now())) return FALSE;
  const std::wstring* text = s.Text(which, field);
  if (!text) return FALSE;
  const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  std::memcpy(buffer, text->c_str(), std::min<std::size_t>(bytes, length));
  return TRUE;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI SimHid_Interface(DWORD index, char* path, DWORD size) {
  StandIn& s = TheStandIn();
  std::lock_guard<std::mutex> locked(s.Lock());
  const std::vector<std::string> names = s.Present(Now());
  if (index >= names.size() || size == 0) return FALSE;
  std::snprintf(path, size, "%s%s", kSimDir, names[index].c_str());
  return TRUE;
}

void NTAPI HidD_GetHidGuid(LPGUID guid) {
  static const GUID hidClass = {
      0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  if (guid) *guid = hidClass;
}

BOOLEAN NTAPI HidD_GetAttributes(HANDLE h, PHIDD_ATTRIBUTES attributes) {
  StandIn& s = TheStandIn();
  std::lock_guard<std::mutex> locked(s.Lock());
  const Ids* ids = s.PresentIds(s.InterfaceOf(h), Now());
  if (!ids || !attributes) return FALSE;
  attributes->VendorID = ids->vid;
  attributes->ProductID = ids->pid;
  attributes->VersionNumber = ids->version;
  return TRUE;
}

BOOLEAN NTAPI HidD_GetPreparsedData(HANDLE h, PHIDP_PREPARSED_DATA* out) {
  StandIn& s = TheStandIn();
  std::lock_guard<std::mutex> locked(s.Lock());
  const Ids* ids = s.PresentIds(s.InterfaceOf(h), Now());
  if (!ids || !out) return FALSE;
  Preparsed* p = new (std::nothrow) Preparsed{kPreparsedMagic, ids->featureLength};
  if (!p) return FALSE;
  *out = reinterpret_cast<PHIDP_PREPARSED_DATA>(p);
  return TRUE;
}

NTSTATUS NTAPI HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
  const auto* p = reinterpret_cast<const Preparsed*>(data);
  if (!p || !caps || p->magic != kPreparsedMagic) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *caps = HIDP_CAPS{};
  caps->UsagePage = 0xFF00;
  caps->Usage = 1;
  caps->FeatureReportByteLength = p->featureLength;
  return HIDP_STATUS_SUCCESS;
}

BOOLEAN NTAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
  auto* p = reinterpret_cast<Preparsed*>(data);
  if (!p || p->magic != kPreparsedMagic) return FALSE;
  p->magic = 0;
  delete p;
  return TRUE;
}

BOOLEAN NTAPI HidD_SetFeature(HANDLE h, PVOID buffer, ULONG length) {
  StandIn& s = TheStandIn();
  DWORD delayMs = 0;
  bool accepted = false;
  {
    std::lock_guard<std::mutex> locked(s.Lock());
    const std::span<const std::uint8_t> report(static_cast<const std::uint8_t*>(buffer),
                                               buffer ? length : 0);
    accepted = s.SetFeature(h, report, delayMs);
  }
  if (delayMs) Sleep(delayMs);
  return accepted;
}

BOOLEAN NTAPI HidD_GetManufacturerString(HANDLE h, PVOID buffer, ULONG length) {
  return CopyString(h, &Config::manufacturer, buffer, length);
}
BOOLEAN NTAPI HidD_GetProductString(HANDLE h, PVOID buffer, ULONG length) {
  return CopyString(h, &Config::product, buffer, length);
}
BOOLEAN NTAPI HidD_GetSerialNumberString(HANDLE h, PVOID buffer, ULONG length) {
  return CopyString(h, &Config::serial, buffer, length);
}
