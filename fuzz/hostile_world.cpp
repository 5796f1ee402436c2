/*
 * Turns fuzz input into devices and an image file that misbehave. The constructors read their
 * share of the input at once, whereas a served device's look is drawn at the first view that needs
 * it, so the order of calls decides which bytes mean what. A served device's view goes from the
 * model's state to an incarnation number and from there to a look, with the number's lowest bit
 * telling whether the world has healed. The image file follows a count of platform calls, not the
 * clock.
 */
#include "fuzz/hostile_world.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "device_settings.h"

namespace fuzzing {
namespace {

namespace ds = device_settings;

// Lengths the programs treat differently, and the extremes of the 16-bit field.
constexpr std::array<std::uint16_t, 16> kReportLengths{
    0, 1, 3, 4, 40, 41, 64, 65, 100, 101, 102, 1001, 1002, 32767, 32768, 65535};

// A first byte of 7, 15, 23 and so on takes the length from the next two bytes. Otherwise a second
// byte picks from the table: 18 gives index 18 % 16 = 2, a length of 3.
std::uint16_t DrawReportLength(FuzzInput& in) {
  return in.OneIn(8) ? in.U16() : in.Pick(kReportLengths);
}

std::uint16_t DrawVendor(FuzzInput& in) {
  // The served vendor stands first, so it is what an input that has run out picks.
  const std::array<std::uint16_t, 4> vendors{ds::kVendorId, 0x7A7A, 0x0000, 0xFFFF};
  return in.OneIn(8) ? in.U16() : in.Pick(vendors);
}

std::uint16_t DrawProduct(FuzzInput& in) {
  const std::array<std::uint16_t, 7> products{ds::kPidA1, ds::kPidA2, ds::kPidB1, ds::kPidB2,
                                              ds::kPidB3, 0x0000,     0xFFFF};
  return in.OneIn(8) ? in.U16() : in.Pick(products);
}

// Any length, any code units, terminators inside included; 50 units and more fill the
// query's 100 bytes with no room left for the terminator.
std::u16string DrawText(FuzzInput& in) {
  std::u16string text(in.Below(81), u'\0');
  for (char16_t& unit : text) {
    const std::uint8_t b = in.Byte();
    // 0xFF is an escape to a full code unit, low byte first: 0xFF 0x34 0x12 gives 0x1234. Other
    // values cost one byte each.
    unit = b == 0xFF ? static_cast<char16_t>(in.U16()) : static_cast<char16_t>(b);
  }
  return text;
}

sim::InterfaceFaults DrawFaults(FuzzInput& in) {
  const std::uint8_t bits = in.Byte();
  sim::InterfaceFaults f;
  f.openRefused = bits & 0x01;
  f.overlappedOpenRefused = bits & 0x02;
  f.attributesFail = bits & 0x04;
  f.manufacturerFails = bits & 0x08;
  f.productFails = bits & 0x10;
  f.serialFails = bits & 0x20;
  f.preparsedFails = bits & 0x40;
  f.capsFail = bits & 0x80;
  const std::uint8_t more = in.Byte();
  f.detailFails = more & 0x01;
  const std::array<std::int64_t, 7> sizes{0, 3, 4, 5, 8, 70000, -1};
  // The third byte is read only when this bit is set; otherwise the size query keeps its default.
  if (more & 0x02) f.sizeQueryReports = in.Pick(sizes);
  return f;
}

}  // namespace

// One byte chooses the parts to change, and their draws follow in the order of the tests: 0x05
// draws a vendor, then a report length. Zero returns `plain` unchanged.
sim::InterfaceState DrawLook(FuzzInput& in, const sim::InterfaceState& plain) {
  sim::InterfaceState s = plain;
  const std::uint8_t what = in.Byte();
  if (what & 0x01) s.vendorId = DrawVendor(in);
  if (what & 0x02) s.productId = DrawProduct(in);
  if (what & 0x04) s.featureReportLength = DrawReportLength(in);
  if (what & 0x08) {
    s.manufacturer = DrawText(in);
    s.product = DrawText(in);
    s.serial = DrawText(in);
  }
  if (what & 0x10) s.faults = DrawFaults(in);
  if (what & 0x20) {
    // Another interface's path, none, or one of its own for this appearance.
    const std::array<std::string, 3> paths{"", "\\\\?\\hid#shared", plain.path + "#again"};
    s.path = in.Pick(paths);
  }
  if (what & 0x40) s.version = in.U16();
  return s;
}

namespace {

sim::ServedDeviceRules DrawRules(FuzzInput& in, const Healing& healing,
                                 const sim::ServedDeviceRules& plain, std::size_t fullRecords) {
  sim::ServedDeviceRules r = plain;
  r.startMode = in.OneIn(4) ? sim::DeviceMode::Bootloader : sim::DeviceMode::Application;
  r.appearAtMs = healing.FromTheStart() ? 0 : std::uint64_t{in.Byte()} * 50;
  r.resetAfterMs = in.Below(60);
  r.restartToBootloaderMs = std::uint64_t{in.Byte()} * 20;
  r.restartToApplicationMs = std::uint64_t{in.Byte()} * 20;
  // A device that never comes back only where the world never heals: elsewhere a program
  // would rightly wait for it for ever.
  r.staysAwayAfterEntry = !healing.Ever() && in.OneIn(16);
  // 0 and 2 both give the full count, so an input that has run out gets a bootloader that agrees
  // with the image. The draw under 3 reaches at most two above the full count.
  switch (in.Below(4)) {
    case 1:
      r.recordsPerImage = 0;  // stays in its bootloader
      break;
    case 3:
      // A bootloader that counts otherwise than the image has records.
      if (!healing.FromTheStart())
        r.recordsPerImage = in.Below(static_cast<unsigned>(fullRecords) + 3);
      break;
    default:
      r.recordsPerImage = fullRecords;
  }
  // Up to three numbers from 1 to 256.
  for (unsigned n = in.Below(4); n > 0; --n) r.rejectDataReports.insert(1 + std::size_t{in.Byte()});
  return r;
}

}  // namespace

// Keeps references to `in` and `healing`, and reads `in` again in LookOf, so both must outlive the
// device. The plain looks are initialized before model_, which needs their report lengths.
HostileServedDevice::HostileServedDevice(FuzzInput& in, const Healing& healing,
                                         sim::UpdatableDeviceConfig plain, std::size_t fullRecords)
    : in_(in),
      healing_(healing),
      plainApplication_(std::move(plain.application)),
      plainBootloader_(std::move(plain.bootloader)),
      model_({plainApplication_.featureReportLength, plainBootloader_.featureReportLength},
             DrawRules(in, healing, plain, fullRecords)) {
  if (healing.FromTheStart()) return;
  for (unsigned n = in.Below(4); n > 0; --n) {
    const std::uint64_t from = in.U16();
    // The end is exclusive: a start of 1000 and a byte of 4 cover 1000 to 1199 ms. A byte of 0
    // makes an outage that never hides the device but still counts as ended in Incarnation.
    outages_.push_back({from, from + std::uint64_t{in.Byte()} * 50});
  }
}

bool HostileServedDevice::InOutage(std::uint64_t nowMs) const {
  if (healing_.Healed(nowMs)) return false;
  return std::any_of(outages_.begin(), outages_.end(),
                     [&](const Outage& o) { return nowMs >= o.fromMs && nowMs < o.toMs; });
}

// A new number each time the device comes back: after its own restarts, after each outage
// and once when the world heals, as if it had been plugged in again.
std::uint64_t HostileServedDevice::Incarnation(const sim::DeviceState& state,
                                               std::uint64_t nowMs) const {
  const auto ended = std::count_if(outages_.begin(), outages_.end(),
                                   [&](const Outage& o) { return nowMs >= o.toMs; });
  // With at most three outages the last two terms stay below 64, so appearances cannot collide.
  // Appearance 2 with one outage ended gives 130, or 131 once healed.
  return state.appearance * 64 + static_cast<std::uint64_t>(ended) * 2 +
         (healing_.Healed(nowMs) ? 1 : 0);
}

const sim::InterfaceState& HostileServedDevice::LookOf(std::uint64_t incarnation,
                                                       sim::DeviceMode mode) {
  const sim::InterfaceState& plain =
      mode == sim::DeviceMode::Application ? plainApplication_ : plainBootloader_;
  if (incarnation % 2 == 1) return plain;  // healed
  // The look is kept so that later views of the same incarnation show the same interface and use
  // up no more input.
  auto found = looks_.find(incarnation);
  if (found == looks_.end())
    found = looks_.emplace(incarnation, in_.OneIn(4) ? DrawLook(in_, plain) : plain).first;
  return found->second;
}

sim::DeviceView HostileServedDevice::ViewAt(std::uint64_t nowMs) {
  const sim::DeviceState state = model_.StateAt(nowMs);
  const std::uint64_t incarnation = Incarnation(state, nowMs);
  // Returns before LookOf, so a hidden device draws no look.
  if (state.mode == sim::DeviceMode::Away || InOutage(nowMs)) return {nullptr, incarnation};
  return {&LookOf(incarnation, state.mode), incarnation};
}

bool HostileServedDevice::SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) {
  return model_.Receive(nowMs, report).accepted;
}

// healedLook_ is copied from the drawn look, so the stranger keeps its drawn IDs, strings, path
// and length after healing and loses only the faults.
Stranger::Stranger(FuzzInput& in, const Healing& healing, const sim::InterfaceState& plain)
    : healing_(healing), look_(DrawLook(in, plain)), healedLook_(look_) {
  healedLook_.faults = {};
  if (healing.FromTheStart()) return;
  appearAtMs_ = std::uint64_t{in.Byte()} * 100;
  // A drawn 0 makes both times equal, and the stranger then stays absent until the world heals.
  if (in.OneIn(2)) vanishAtMs_ = appearAtMs_ + std::uint64_t{in.U16()};
}

sim::DeviceView Stranger::ViewAt(std::uint64_t nowMs) {
  // Healing overrides both times, and the new number sets this appearance apart from the earlier
  // one.
  if (healing_.Healed(nowMs)) return {&healedLook_, 2};
  const bool present = nowMs >= appearAtMs_ && (!vanishAtMs_ || nowMs < *vanishAtMs_);
  return {present ? &look_ : nullptr, 1};
}

bool Stranger::SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) {
  // Only the length is compared, not the content or the report ID.
  return report.size() == (healing_.Healed(nowMs) ? healedLook_ : look_).featureReportLength;
}

HostileImageFile::HostileImageFile(FuzzInput& in, std::filesystem::path path,
                                   std::vector<std::vector<std::uint8_t>> versions)
    : path_(std::move(path)), versions_(std::move(versions)) {
  if (versions_.size() < 2) return;
  std::size_t at = 0;
  for (unsigned n = in.Below(4); n > 0; --n) {
    // Each step is at least 1, so the calls strictly rise and no two changes fall on one call:
    // bytes 4 and 0 give calls 5 and 6.
    at += std::size_t{1} + in.Byte();
    const bool underWay = in.OneIn(2);
    changes_.push_back({at, underWay, in.U16()});
  }
}

void HostileImageFile::BeforeCall() {
  ++calls_;
  while (nextChange_ < changes_.size() && changes_[nextChange_].atCall <= calls_)
    Make(changes_[nextChange_++]);
}

void HostileImageFile::Make(const Change& change) {
  // Must come before version_ moves on, as Finish takes the remaining bytes from
  // versions_[version_].
  Finish();
  version_ = (version_ + 1) % versions_.size();
  const std::vector<std::uint8_t>& bytes = versions_[version_];
  // The remainder runs from 0 to the whole size: for 100 bytes, a partBytes of 250 leaves 250 %
  // 101 = 48 written.
  const std::size_t part = change.leftUnderWay
                               ? std::min(change.partBytes % (bytes.size() + 1), bytes.size())
                               : bytes.size();
  underWay_.open(path_, std::ios::binary | std::ios::trunc);
  underWay_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(part));
  // Without the flush the part could sit in the stream's buffer, and a reader would find the file
  // merely truncated.
  underWay_.flush();
  underWayFrom_ = part;
  if (!change.leftUnderWay) Finish();
}

void HostileImageFile::Finish() {
  // With no copy open there is nothing to do, so Make and the destructor can call this at any
  // time.
  if (!underWay_.is_open()) return;
  const std::vector<std::uint8_t>& bytes = versions_[version_];
  underWay_.write(reinterpret_cast<const char*>(bytes.data() + underWayFrom_),
                  static_cast<std::streamsize>(bytes.size() - underWayFrom_));
  // Closed before the time is set, because closing writes out what is still buffered and would
  // make the file look new again.
  underWay_.close();
  // Finished as a file that has stood a while: one written within the snapshot's settle time
  // is held for the rest of it, which would only slow the runs down.
  std::error_code ignored;
  std::filesystem::last_write_time(
      path_, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10), ignored);
}

}  // namespace fuzzing
