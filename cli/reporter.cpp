#include "cli/reporter.h"

#include <array>
#include <cstdio>

#include "cli/json_line.h"
#include "device_link/identity_panel.h"

namespace cli {
namespace {

constexpr int kBarCells = 30;
constexpr int kLinePercentStep = 10;

// Pads with zeros to four upper-case digits, so 0x0A01 gives "0A01"; a 16-bit value never needs
// more.
std::string Hex4(std::uint16_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04X", static_cast<unsigned>(value));
  return text.data();
}

// Rounds down to whole seconds and lets the minutes run on past an hour: 125,900 ms gives "2:05"
// and 3,600,000 ms gives "60:00".
std::string Clock(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                static_cast<unsigned long long>(s % 60));
  return text.data();
}

std::string Seconds(std::uint64_t ms) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f s", static_cast<double>(ms) / 1000.0);
  return text.data();
}

// Treats a missing string and an empty one alike, so a column of a text line is never blank.
std::string OrDash(const std::optional<std::string>& text) {
  return text && !text->empty() ? *text : "-";
}

// The version field has no empty state of its own, so Usable() decides whether there is a version
// to report.
std::optional<std::string> VersionIfOpened(const device_link::ListedDevice& device) {
  if (!device.Usable()) return std::nullopt;
  return VersionOf(device.version);
}

std::string HumanDevice(const device_link::ListedDevice& device) {
  std::string line = IdsOf(device.ids) + "  " + device.path;
  // Reads notOpened without a check, relying on a device that is not usable to carry its reason.
  if (!device.Usable()) return line + "  cannot be opened: " + device.notOpened->reason;
  return line + "  " + OrDash(device.strings.manufacturer) + " / " +
         OrDash(device.strings.product) + "  version " + VersionOf(device.version) + "  serial " +
         OrDash(device.strings.serialNumber);
}

}  // namespace

std::string VersionOf(std::uint16_t versionNumber) {
  std::string text = device_link::VersionText(versionNumber);
  // The empty() test must come first, since front() on an empty string is undefined. At most one
  // space goes.
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

std::string IdsOf(const device_link::UsbIds& ids) {
  return Hex4(ids.vendorId) + ":" + Hex4(ids.productId);
}

Reporter::Reporter(Console& console, Style style, Verbosity verbosity)
    : console_(console), style_(style), verbosity_(verbosity), runStartMs_(console.NowMs()) {}

void Reporter::StartRun() {
  runStartMs_ = console_.NowMs();
  sent_ = total_ = 0;
  shownPercent_ = -1;
  shownSecond_ = 0;
}

void Reporter::Chatter(std::string_view line) {
  if (verbosity_ != Verbosity::Quiet) Human(line);
}

void Reporter::Human(std::string_view line) {
  if (style_ == Style::Json) return;
  EndBar();
  console_.Err(std::string(line) + "\n");
}

void Reporter::EndBar() {
  if (!barOpen_) return;
  // Cleared so that one bar gets one line end, however many lines follow.
  barOpen_ = false;
  console_.Err("\n");
}

std::string Reporter::DeviceObject(const device_link::ListedDevice& device) const {
  JsonLine object("device");
  object.Text("path", device.path)
      .Text("vendor_id", Hex4(device.ids.vendorId))
      .Text("product_id", Hex4(device.ids.productId))
      .MaybeText("manufacturer", device.strings.manufacturer)
      .MaybeText("product", device.strings.product)
      .MaybeText("version", VersionIfOpened(device))
      .MaybeText("serial", device.strings.serialNumber)
      .Flag("usable", device.Usable());
  // Both branches write the same two keys, so a reader of the JSON finds the same fields for
  // usable and unusable devices.
  if (device.notOpened) {
    object.Text("problem", device.notOpened->reason).Flag("no_access", device.notOpened->noAccess);
  } else {
    object.Null("problem").Flag("no_access", false);
  }
  // The event pair comes first in the object, so cutting through the first comma removes it. That
  // holds because the event name "device" has no comma in it and "path" follows.
  std::string text = object.Object();
  // Nested, the object carries no event of its own.
  return "{" + text.substr(text.find(',') + 1);
}

void Reporter::DeviceEvent(std::string_view event, const device_link::ListedDevice& device) {
  Json(JsonLine(event).Raw("device", DeviceObject(device)).Line());
}

void Reporter::Listed(const device_link::ListedDevice& device) {
  if (style_ == Style::Json) return DeviceEvent("device", device);
  // Goes to the output stream, so a redirected listing holds devices only; ListEnd's texts go to
  // the error stream.
  console_.Out(HumanDevice(device) + "\n");
}

void Reporter::ListEnd(std::size_t usable, std::size_t unusable, std::string_view noAccessHelp) {
  if (style_ == Style::Json) {
    Json(JsonLine("listed")
             .Number("usable", static_cast<std::int64_t>(usable))
             .Number("unusable", static_cast<std::int64_t>(unusable))
             .MaybeText("help",
                        unusable > 0 ? std::optional<std::string>(noAccessHelp) : std::nullopt)
             .Line());
    return;
  }
  if (usable + unusable == 0) Human("no device found");
  if (unusable > 0) Human(noAccessHelp);
}

void Reporter::Found(const device_link::ListedDevice& device) {
  if (style_ == Style::Json) return DeviceEvent("found", device);
  Chatter("found " + HumanDevice(device));
}

// Only stores the details. WaitingForDevice says them later, so this has to be called before the
// sequence starts to wait.
void Reporter::WaitFor(std::string device, std::optional<std::string> serial,
                       std::uint64_t timeoutMs) {
  waitDevice_ = std::move(device);
  waitSerial_ = std::move(serial);
  waitTimeoutMs_ = timeoutMs;
}

void Reporter::Verified(const device_link::ListedDevice& device) {
  if (style_ == Style::Json) return DeviceEvent("verified", device);
  EndBar();
  console_.Out("verified " + HumanDevice(device) + "\n");
}

void Reporter::Note(std::string_view text) { Chatter(text); }

void Reporter::Finished(const RunResult& result) {
  const bool inBootloader = result.device && result.device->mayBeInBootloader;
  if (style_ == Style::Json) {
    Json(JsonLine("result")
             .Text("result", result.name)
             .Number("exit_code", result.exitCode)
             .Text("message", result.message)
             .Flag("device_may_be_in_bootloader", inBootloader)
             .MaybeText("finish_with", result.finishWith)
             .Line());
    return;
  }
  EndBar();
  if (result.exitCode == kExitDone) {
    console_.Out("done: " + result.message + "\n");
    return;
  }
  std::string line = result.message;
  if (result.device) line += "; " + result.device->words;
  Human(line);
}

void Reporter::Skipped(const device_link::ListedDevice& device, std::string_view why) {
  if (style_ == Style::Json) {
    Json(JsonLine("factory_device")
             .MaybeText("serial", device.strings.serialNumber)
             .Text("path", device.path)
             .MaybeText("old_version", VersionIfOpened(device))
             .Null("new_version")
             .Text("result", "skipped")
             .Text("reason", why)
             .Line());
    return;
  }
  Human(OrDash(device.strings.serialNumber) + "  " + device.path +
        "  skipped: " + std::string(why));
}

void Reporter::Factory(const FactoryRecord& r) {
  if (style_ == Style::Json) {
    Json(JsonLine("factory_device")
             .MaybeText("serial", r.serial)
             .Text("path", r.path)
             .MaybeText("old_version", r.oldVersion)
             .MaybeText("new_version", r.newVersion)
             .Text("result", r.result.name)
             .Number("exit_code", r.result.exitCode)
             .Number("elapsed_ms", static_cast<std::int64_t>(r.elapsedMs))
             .Number("records_taken", r.recordsTaken)
             .Number("records_total", r.recordsTotal)
             .Text("time", r.utcTime)
             .Text("image_sha256", r.imageSha256)
             .Line());
    return;
  }
  EndBar();
  console_.Out(OrDash(r.serial) + "  " + OrDash(r.oldVersion) + " -> " + OrDash(r.newVersion) +
               "  " + std::string(r.result.name) + "  " + Seconds(r.elapsedMs) + "  " +
               std::to_string(r.recordsTaken) + "/" + std::to_string(r.recordsTotal) +
               " records  " + r.utcTime + "  " + r.path + "  sha256 " + r.imageSha256 + "\n");
}

void Reporter::Status(std::string_view text) {
  if (style_ == Style::Json) {
    Json(JsonLine("status").Text("text", text).Line());
    return;
  }
  Chatter(text);
}

// Prints shownPercent_, not a fresh figure, so Bar has to update it before calling this.
std::string Reporter::ProgressText() const {
  return std::to_string(shownPercent_) + "%  " + std::to_string(sent_) + "/" +
         std::to_string(total_) + " records  " + Clock(console_.NowMs() - runStartMs_);
}

void Reporter::Bar(double share) {
  // The total is 0 until RecordsSent has run; returning here also keeps the division below from
  // dividing by zero.
  if (total_ <= 0) return;
  // Widened to 64 bits before the multiplication, which would overflow 32 bits above 21,474,836
  // records. It rounds down: 123 of 500 gives 24, and 100 appears only when all are sent.
  const int percent = static_cast<int>(static_cast<std::int64_t>(sent_) * 100 / total_);
  const std::uint64_t second = (console_.NowMs() - runStartMs_) / 1000;
  const bool last = sent_ == total_;
  switch (style_) {
    case Style::Json:
      if (percent == shownPercent_) return;
      shownPercent_ = percent;
      Json(JsonLine("progress")
               .Number("records_sent", sent_)
               .Number("records_total", total_)
               .Number("percent", percent)
               .Number("elapsed_ms", static_cast<std::int64_t>(console_.NowMs() - runStartMs_))
               .Line());
      return;
    case Style::Lines:
      // Speaks when the tens digit moves: from 19 to 20 says a line, from 20 to 29 does not. The
      // starting -1 divides to 0, so nothing is said below 10% unless it is the last record.
      if (!last && (percent / kLinePercentStep == shownPercent_ / kLinePercentStep)) return;
      // Keeps a repeated call at the end from saying 100% twice.
      if (last && percent == shownPercent_) return;
      shownPercent_ = percent;
      console_.Err("progress " + ProgressText() + "\n");
      return;
    case Style::Bar: {
      // A new second redraws the bar too, so the clock keeps moving while the percentage stands
      // still.
      if (percent == shownPercent_ && second == shownSecond_ && !last) return;
      shownPercent_ = percent;
      shownSecond_ = second;
      // Adding 0.5 rounds to the nearest cell: a share of 0.25 is 7.5 cells and draws 8. The cap
      // below keeps a share above 1 within the 30 cells.
      const int cells = static_cast<int>(share * kBarCells + 0.5);
      std::string bar(static_cast<std::size_t>(std::min(cells, kBarCells)), '#');
      bar.resize(kBarCells, '.');
      // The carriage return without a line end draws over the previous bar in place; barOpen_
      // records that the line still needs ending.
      console_.Err("\r[" + bar + "] " + ProgressText() + " ");
      barOpen_ = true;
      return;
    }
  }
}

void Reporter::Progress(std::int32_t sent, std::int16_t recordCount) {
  RecordsSent(sent, recordCount);
  if (verbosity_ == Verbosity::Quiet && style_ != Style::Json) return;
  Bar(total_ > 0 ? static_cast<double>(sent_) / total_ : 0.0);
}

void Reporter::EntryReportSent() {
  if (style_ == Style::Json) {
    Json(JsonLine("entry_report_sent").Line());
    return;
  }
  Chatter("entry report sent: the device restarts into its bootloader");
}

void Reporter::WaitingForDevice() {
  const std::int64_t seconds = static_cast<std::int64_t>(waitTimeoutMs_ / 1000);
  if (style_ == Style::Json) {
    Json(JsonLine("waiting")
             .Text("device", waitDevice_)
             .MaybeText("serial", waitSerial_)
             .Number("timeout_s", seconds)
             .Line());
    return;
  }
  std::string who = waitDevice_;
  if (waitSerial_ && !waitSerial_->empty()) who += " (serial " + *waitSerial_ + ")";
  Chatter("waiting for " + who + ", up to " + std::to_string(seconds) + " s");
}

void Reporter::RecordsSent(std::int32_t sent, std::int16_t recordCount) {
  sent_ = sent;
  // The count holds the short read that ends the counting pass.
  total_ = recordCount > 1 ? recordCount - 1 : 1;
}

void Reporter::AttemptFailed(int attempt, update_protocol::TransferOutcome why, bool wentAway) {
  const RunResult result = wentAway ? DeviceWentAway() : ResultOf(why);
  shownPercent_ = -1;
  if (style_ == Style::Json) {
    Json(JsonLine("attempt_failed")
             .Number("attempt", attempt)
             .Text("reason", result.name)
             .Text("message", result.message)
             .Line());
    return;
  }
  Chatter("attempt " + std::to_string(attempt) + " failed: " + result.message);
}

void Reporter::WaitCountdown(std::uint64_t secondsLeft) {
  // Plain lines say it every five seconds, and only when asked to say everything.
  if (style_ == Style::Lines && verbosity_ == Verbosity::Verbose && secondsLeft % 5 == 0)
    Human("waiting: " + std::to_string(secondsLeft) + " s left");
  if (style_ != Style::Bar || verbosity_ == Verbosity::Quiet) return;
  console_.Err("\r" + std::to_string(secondsLeft) + " s left ");
  barOpen_ = true;
}

// For people only: a JSON reader sees the next status.
void Reporter::Pausing(std::uint32_t milliseconds) {
  const std::uint32_t seconds = milliseconds / 1000;
  Chatter("letting the device settle for " + std::to_string(seconds) + " s");
}

}  // namespace cli
