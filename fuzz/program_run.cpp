#include "fuzz/program_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "device_link/code_page.h"
#include "device_settings.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/hostile_world.h"
#include "fuzz/watched_hid.h"
#include "retrying_updater/frm_main.h"
#include "simulator/headless_window.h"
#include "simulator/simulated_platform.h"
#include "simulator/timeline.h"
#include "simulator/virtual_hid.h"
#include "single_pass_updater/frm_main.h"
#include "update_protocol/reports.h"
#include "updater_common/platform.h"

namespace fuzzing {
namespace {

using sim::CountingTimer;
using sim::Program;
namespace ds = device_settings;
constexpr std::size_t kRecordBytes = update_protocol::kRecordBytes;

[[noreturn]] void Broken(const std::string& rule) {
  // The text is flushed by hand because std::abort need not flush open streams.
  std::fprintf(stderr, "fuzz: broken rule: %s\n", rule.c_str());
  std::fflush(stderr);
  std::abort();
}

// The rule as text, or as what makes its text: that is made only when the rule is broken, as
// a run checks thousands of reports.
template <typename Rule>
void Require(bool holds, Rule&& rule) {
  if (holds) return;
  if constexpr (std::is_invocable_v<Rule>)
    Broken(rule());
  else
    Broken(rule);
}

// ---- The image ------------------------------------------------------------------------------

enum class ImageKind { Records, Short, Missing, TooLarge, Folder, Fifo };

struct Image {
  ImageKind kind = ImageKind::Records;
  // What is written for Records and Short: the first version, and for Records those the world
  // may write over it (fuzz/hostile_world.h), each telling its records from the others'.
  std::vector<std::vector<std::uint8_t>> versions;
  std::size_t FullRecords(std::size_t version) const {
    return kind == ImageKind::Records ? versions[version].size() / kRecordBytes : 0;
  }
  std::size_t FullRecords() const { return versions.empty() ? 0 : FullRecords(0); }
};

// Record k starts with k in two bytes, so no two records of a version are alike and each
// report says which record it carries; the rest tells the versions apart in every byte.
std::vector<std::uint8_t> ImageBytes(std::size_t size, std::size_t version = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t k = i / kRecordBytes;
    switch (i % kRecordBytes) {
      case 0:
        bytes[i] = static_cast<std::uint8_t>(k);
        break;
      case 1:
        bytes[i] = static_cast<std::uint8_t>(k >> 8);
        break;
      default:
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3 + version * 0x55);
    }
  }
  return bytes;
}

Image DrawImage(FuzzInput& in) {
  const std::uint8_t kind = in.Byte();
  if (kind < 200)
    return {ImageKind::Records, {ImageBytes((1 + kind % 20) * kRecordBytes + in.Below(40))}};
  switch (kind) {
    case 200:
      return {ImageKind::Missing, {}};
    case 201:
      return {ImageKind::TooLarge, {}};
    case 202:
      return {ImageKind::Folder, {}};
    case 203:
      return {ImageKind::Fifo, {}};
    default:
      return {ImageKind::Short, {ImageBytes(in.Below(40))}};
  }
}

// The version the world may write over a Records image: as long as the first, so that the
// served device's model (which counts the records of an image) sees a whole update whichever
// it gets; none for the plain choice.
void DrawOtherVersion(FuzzInput& in, Image& image) {
  if (image.kind != ImageKind::Records || in.Byte() == 0) return;
  image.versions.push_back(ImageBytes(image.versions[0].size(), 1));
}

// The program's folder: one per process, emptied before each run. On tmpfs where one can be
// made there: the image is the fuzzer's own, so each snapshot has its read lease and takes no
// settle time, and no disk is written thousands of times a second.
const std::filesystem::path& ProgramFolder() {
  static const struct Folder {
    std::filesystem::path path;
    Folder() {
      std::random_device seed;
      const std::string name =
          "updater-fuzz-" + std::to_string(seed()) + "-" + std::to_string(seed());
      std::error_code error;
      path = std::filesystem::path("/dev/shm") / name;
      if (std::filesystem::create_directory(path, error)) return;
      path = std::filesystem::temp_directory_path() / name;
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

void PutImage(const std::filesystem::path& path, const Image& image) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  switch (image.kind) {
    case ImageKind::Records:
    case ImageKind::Short: {
      {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.versions[0].data()),
                  static_cast<std::streamsize>(image.versions[0].size()));
      }
      // As a file that has stood a while: one written within the settle time is held for the
      // rest of it, which would only slow the runs down.
      std::filesystem::last_write_time(
          path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10), ignored);
      break;
    }
    case ImageKind::TooLarge:
      std::ofstream(path, std::ios::binary).close();
      std::filesystem::resize_file(path, update_protocol::kLargestImageBytes + 1);
      break;
    case ImageKind::Folder:
      std::filesystem::create_directory(path);
      break;
    case ImageKind::Fifo:
#ifndef _WIN32
      ::mkfifo(path.c_str(), 0600);
#endif
      break;
    case ImageKind::Missing:
      break;
  }
}

// ---- The world ------------------------------------------------------------------------------

Healing DrawHealing(FuzzInput& in) {
  // 0, which is also the answer of used-up input, heals from the start; 254 heals at 25,400 ms;
  // 255 never heals.
  const std::uint8_t at = in.Byte();
  if (at == 0xFF) return Healing(std::nullopt);
  return Healing(std::uint64_t{at} * 100);
}

sim::UpdatableDeviceConfig ServedConfig(Program program, std::size_t index) {
  sim::UpdatableDeviceConfig config = sim::ServedDeviceConfig(program);
  // Each device its own paths, as each plugged-in device has.
  config.application.path += "&" + std::to_string(index);
  config.bootloader.path += "&" + std::to_string(index);
  return config;
}

// Only the starting point: DrawLook may give a stranger the vendor and product IDs of a served
// device, or another path.
sim::InterfaceState StrangerBase(std::size_t index) {
  sim::InterfaceState s;
  s.path = "\\\\?\\hid#vid_1111&pid_2222#stranger&" + std::to_string(index);
  s.vendorId = 0x1111;
  s.productId = 0x2222;
  s.manufacturer = sim::Utf16("Other Maker");
  s.product = sim::Utf16("Keyboard");
  s.featureReportLength = 9;
  return s;
}

struct World {
  std::size_t servedDevices = 0;
  std::vector<std::shared_ptr<sim::Device>> devices;  // in the order they are listed
};

World DrawWorld(FuzzInput& in, const Healing& healing, Program program, std::size_t records) {
  World world;
  // 1 comes first so that used-up input still gets a device to update.
  const std::array<std::size_t, 3> servedCounts{1, 2, 0};
  world.servedDevices = in.Pick(servedCounts);
  const std::size_t strangers = in.Below(4);
  // The position may also be the end: with two devices listed it is 0, 1 or 2. The device is built
  // before this is called, so its own bytes come before the byte for its place.
  const auto place = [&](std::shared_ptr<sim::Device> device) {
    const auto at = in.Below(static_cast<unsigned>(world.devices.size()) + 1);
    world.devices.insert(world.devices.begin() + at, std::move(device));
  };
  for (std::size_t i = 0; i < world.servedDevices; ++i)
    place(std::make_shared<HostileServedDevice>(in, healing, ServedConfig(program, i), records));
  for (std::size_t i = 0; i < strangers; ++i)
    place(std::make_shared<Stranger>(in, healing, StrangerBase(i)));
  return world;
}

// ---- The user -------------------------------------------------------------------------------

enum class Action { Upgrade, Load, Close, Nothing };

class User {
 public:
  User(sim::HeadlessWindow& window, Program program)
      : window_(window),
        upgrade_(program == Program::Zuzev ? zuzev::kUpgradeButton : orvex::kUpgradeButton) {}

  void Do(Action action) {
    switch (action) {
      case Action::Upgrade:
        window_.PostClick(upgrade_);
        break;
      case Action::Load:
        window_.PostClick(zuzev::kLoadFirmwareButton);
        break;
      case Action::Close:
        // Set when the close is asked for, not when it happens, so a run in which the user asked
        // is never judged as one the program ended.
        closed_ = true;
        window_.PostClose();
        break;
      case Action::Nothing:
        break;
    }
  }
  bool Closed() const { return closed_; }

 private:
  sim::HeadlessWindow& window_;
  std::string_view upgrade_;
  bool closed_ = false;
};

// While the program lets events through, the user now and then clicks or closes.
Action DrawPassAction(FuzzInput& in) {
  // Of 256 values 240 do nothing, 8 upgrade, 4 load and 4 close. Once the bytes are used up the
  // user keeps still.
  const std::uint8_t a = in.Byte();
  if (a < 240) return Action::Nothing;
  if (a < 248) return Action::Upgrade;
  if (a < 252) return Action::Load;
  return Action::Close;
}

// ---- The rules ------------------------------------------------------------------------------

struct ProgramRules {
  Program program;
  // Bytes 1 to 3 of an entry report, after its ID.
  std::array<std::uint8_t, 3> guard;
  // Byte 0 of every data report.
  std::uint8_t lead;
};

ProgramRules RulesOf(Program program) {
  return program == Program::Zuzev ? ProgramRules{program, ds::kZuzevEntryGuard, 0x00}
                                   : ProgramRules{program, ds::kOrvexUpdateEntryGuard, 0x40};
}

bool ZerosFrom(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  // A start past the end is cut back to the end, which leaves an empty range and the answer true.
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                     bytes.end(), [](std::uint8_t b) { return b == 0; });
}

struct Carried {
  std::size_t version;
  std::size_t k;
};

// The record a data report carries, checked against every version of the image; nullopt for
// anything else.
std::optional<Carried> RecordIn(const std::vector<std::uint8_t>& report, const Image& image) {
  if (report.size() < 1 + kRecordBytes || !ZerosFrom(report, 1 + kRecordBytes)) return std::nullopt;
  const std::size_t k = report[1] | (std::size_t{report[2]} << 8);
  for (std::size_t v = 0; v < image.versions.size(); ++v) {
    if (k >= image.FullRecords(v)) continue;
    const auto record = image.versions[v].begin() + static_cast<std::ptrdiff_t>(k * kRecordBytes);
    if (std::equal(record, record + kRecordBytes, report.begin() + 1)) return Carried{v, k};
  }
  return std::nullopt;
}

struct Attempt {
  std::size_t run = 0;          // the update it belongs to
  std::size_t version = 0;      // the version of the image its records come from
  std::size_t firstReport = 0;  // index in the reports sent
  std::size_t records = 0;      // records 0 .. records - 1 were sent
  bool allAccepted = true;
  bool lastAccepted = true;  // whether its last report was accepted
};

// Every report, in order: what it is, and the attempts the data reports make. Each attempt
// sends every record from 0 on, one after the other, of the one version of the image its
// update took; a new attempt within an update begins only where the one before ended at a
// refused report, and Zuzev makes one pass only, ever.
std::vector<Attempt> CheckReports(const std::vector<SentReport>& reports, const ProgramRules& rules,
                                  const Image& image) {
  std::vector<Attempt> attempts;
  bool inAttempt = false;
  for (std::size_t n = 0; n < reports.size(); ++n) {
    const SentReport& r = reports[n];
    const auto at = [n](const char* what) {
      return [n, what] { return "report " + std::to_string(n + 1) + ": " + what; };
    };
    Require(image.FullRecords() > 0, at("sent although the image has no full record"));
    Require(!r.bytes.empty(), at("empty"));
    if (r.bytes[0] == update_protocol::kEntryReportId) {
      Require(r.bytes.size() >= 4 &&
                  std::equal(rules.guard.begin(), rules.guard.end(), r.bytes.begin() + 1) &&
                  ZerosFrom(r.bytes, 4),
              at("an entry report other than the ID, the guard and zeros"));
      inAttempt = false;
      continue;
    }
    Require(r.bytes[0] == rules.lead, at("neither an entry nor a data report"));
    const std::optional<Carried> carried = RecordIn(r.bytes, image);
    Require(carried.has_value(), at("a data report that carries no record of the image"));
    const std::size_t k = carried->k;
    const auto record = [&](const char* what) {
      return [&, what] { return at("record ")() + std::to_string(k) + what; };
    };
    if (!attempts.empty() && attempts.back().run == r.run)
      Require(attempts.back().version == carried->version,
              record(" of another version of the image than the update took"));
    if (k == 0) {
      Require(rules.program != Program::Zuzev || attempts.empty(),
              record(": Zuzev began a second pass"));
      if (!attempts.empty() && attempts.back().run == r.run)
        Require(!attempts.back().lastAccepted,
                record(": a new attempt although the one before did not end at a refused report"));
      attempts.push_back({r.run, carried->version, n, 0, true, true});
      inAttempt = true;
    } else {
      Require(inAttempt && attempts.back().run == r.run && attempts.back().records == k,
              record(" out of order"));
      if (rules.program == Program::OrvexUpdate)
        Require(attempts.back().allAccepted, record(" sent after a refused one"));
    }
    Attempt& attempt = attempts.back();
    ++attempt.records;
    Require(attempt.records <= image.FullRecords(attempt.version), record(" past the last"));
    attempt.allAccepted = attempt.allAccepted && r.accepted;
    attempt.lastAccepted = r.accepted;
  }
  return attempts;
}

// Whether a read of attributes found the device OrvexUpdate serves.
bool FindsOrvexDevice(const AttributeRead& read) {
  // Goes by the product ID alone, so a stranger whose look was drawn with that ID counts as found
  // too.
  return read.result != 0 && read.productId == ds::kPidB2;
}

// A program that ends as done has sent one whole version of the image, every record once, in
// order, in its last attempt.
void CheckEnding(const ProgramRules& rules, const Image& image,
                 const std::vector<Attempt>& attempts, const WatchedHid& watched) {
  Require(!attempts.empty(), "the window closed by itself without a transfer");
  const Attempt& last = attempts.back();
  Require(last.records == image.FullRecords(last.version), [&] {
    return "the window closed by itself after " + std::to_string(last.records) + " of " +
           std::to_string(image.FullRecords(last.version)) + " records";
  });
  if (rules.program != Program::OrvexUpdate) return;
  Require(last.allAccepted, "OrvexUpdate ended as done after a refused record");
  const std::size_t lastData = last.firstReport + last.records;
  const auto& reads = watched.AttributeReads();
  Require(std::any_of(reads.begin(), reads.end(),
                      [&](const AttributeRead& r) {
                        return r.afterReports >= lastData && FindsOrvexDevice(r);
                      }),
          "OrvexUpdate ended as done without finding its device again");
}

// Runs after Drive has returned or thrown, when the form is already destroyed, so whatever the
// form held is due back by now.
void CheckPlatform(const sim::VirtualHid& hid, const CountingTimer& timer) {
  for (const std::string& error : hid.Errors()) Broken("simulator contract error: " + error);
  for (const sim::HandleRecord& h : hid.Handles())
    Require(h.releases == 1, [&] {
      return "h" + std::to_string(h.number) + " released " + std::to_string(h.releases) + " times";
    });
  Require(hid.LivePreparsedData() == 0, "preparsed data not freed");
  Require(hid.LiveDeviceInfoSets() == 0, "a device information set not destroyed");
  Require(timer.raised == timer.restored, "the timer's precision not restored");
}

// ---- The run --------------------------------------------------------------------------------

template <typename Form>
void Drive(updater::Platform& platform, sim::HeadlessWindow& window, User& user, FuzzInput& in) {
  Form form(platform);
  form.Load();
  // Upgrade comes first, so even an empty input runs an update. One to three of these are posted
  // before the window starts handling events.
  const std::array<Action, 4> first{Action::Upgrade, Action::Load, Action::Close, Action::Nothing};
  for (unsigned n = 1 + in.Below(3); n > 0; --n) user.Do(in.Pick(first));
  window.OnEventPass([&](sim::HeadlessWindow&, int) { user.Do(DrawPassAction(in)); });
  window.RunUntilClosed();
  // Later clicks, after the window has gone quiet.
  const std::array<Action, 4> later{Action::Nothing, Action::Upgrade, Action::Load, Action::Close};
  // RunUntilClosed can return with the window still open, so the user gets up to two more actions.
  // Used-up input picks Nothing and ends this at once.
  for (int round = 0; round < 2 && window.IsOpen(); ++round) {
    const Action action = in.Pick(later);
    if (action == Action::Nothing) break;
    user.Do(action);
    window.RunUntilClosed();
  }
  // The window outlives this call and RunOneInput may run it once more to close it; without the
  // handler no further actions are drawn then.
  window.OnEventPass({});
}

}  // namespace

RunSummary RunOneInput(std::span<const std::uint8_t> input) {
  FuzzInput in(input);
  const Program program = in.Byte() % 2 == 0 ? Program::Zuzev : Program::OrvexUpdate;
  const ProgramRules rules = RulesOf(program);
  const Healing healing = DrawHealing(in);
  Image image = DrawImage(in);
  const std::filesystem::path folder = ProgramFolder();
  const std::filesystem::path imagePath =
      folder / (program == Program::Zuzev ? "Zuzev.bin" : "orvex.bin");
  PutImage(imagePath, image);
  const std::uint64_t reportCostMs = in.Below(3);
  World world = DrawWorld(in, healing, program, image.FullRecords());
  DrawOtherVersion(in, image);
  HostileImageFile imageFile(in, imagePath, image.versions);

  // Virtual time enough for any update once the world behaves, and little more.
  sim::Timeline timeline;
  timeline.SetRecording(false);
  timeline.SetLimits({healing.Ever() ? *healing.At() + 60'000 : 30'000, 0});
  const ui::Form& layout = program == Program::Zuzev ? zuzev::Layout() : orvex::Layout();
  auto ownWindow = std::make_unique<sim::HeadlessWindow>(layout, &timeline);
  sim::HeadlessWindow& window = *ownWindow;
  auto ownHid = std::make_unique<sim::VirtualHid>(timeline);
  sim::VirtualHid& hid = *ownHid;
  for (auto& device : world.devices) hid.Add(std::move(device));
  hid.SetFeatureReportCostMs(reportCostMs);
  hid.SetFailureChooser([&](sim::Call) { return !healing.Healed(timeline.Now()) && in.OneIn(8); });
  auto timer = std::make_unique<CountingTimer>();
  const CountingTimer& counts = *timer;

  updater::Platform platform;
  auto watched = std::make_unique<WatchedHid>(
      hid, [&] { return window.IsOpen(); }, [&] { return window.BusySpells(); },
      [&] { imageFile.BeforeCall(); });
  const WatchedHid& watch = *watched;
  platform.hid = std::move(watched);
  platform.window = std::move(ownWindow);
  platform.codePage = std::make_unique<device_link::Windows1252CodePage>();
  platform.timer = std::move(timer);
  platform.programFolder = folder;

  User user(window, program);
  bool ranAway = false;
  try {
    if (program == Program::Zuzev)
      Drive<zuzev::FrmMain>(platform, window, user, in);
    else
      Drive<orvex::FrmMain>(platform, window, user, in);
  } catch (const sim::RunawayRun&) {
    ranAway = true;
  }
  const bool closedByItself = !window.IsOpen() && !user.Closed();
  const std::string ending = ranAway          ? "ran away"
                             : closedByItself ? "closed by itself"
                             : user.Closed()  ? "closed by the user"
                                              : "open";
  if (!ranAway && window.IsOpen()) {
    // The user ends the program.
    window.PostClose();
    window.RunUntilClosed();
  }

  CheckPlatform(hid, counts);
  Require(watch.AfterClose().empty(),
          [&] { return watch.AfterClose().front() + " after the window closed"; });
  const std::vector<Attempt> attempts = CheckReports(watch.Reports(), rules, image);
  if (closedByItself) CheckEnding(rules, image, attempts, watch);
  if (ranAway) {
    const bool held = program == Program::Zuzev
                          ? healing.Ever()
                          : healing.FromTheStart() && world.servedDevices <= 1;
    Require(!held, "the run went on past its virtual time in a world that behaves");
  }
  return {program == Program::Zuzev ? "Zuzev" : "OrvexUpdate",
          image.FullRecords(),
          watch.Reports().size(),
          attempts.size(),
          imageFile.Changes(),
          ending};
}

}  // namespace fuzzing
