/*
 * Lays out the updater window and carries the steps around a firmware update: finding the device,
 * taking a snapshot of the image, checking the report length and sending the entry report. The
 * window and its search context work on the same link_, so handles and capabilities found by one
 * step serve the next. Steps that can fail put a short caption on the clicked button and return an
 * empty or false result, at which the caller stops.
 */
#include "updater_common/updater_window.h"

#include <cmath>

#include "update_protocol/reports.h"

namespace updater {
namespace {

using update_protocol::TransferOutcome;

constexpr ui::Font kLabelFont{"MS Sans Serif", 9.75, false, 0};
constexpr ui::Font kFrameFont{"Arial", 9.75, false, 204};

ui::ControlSpec CaptionLabel(std::string_view name, std::string_view caption, ui::Twips top,
                             ui::Twips width) {
  ui::ControlSpec c;
  c.name = name;
  c.kind = ui::ControlKind::Label;
  c.caption = caption;
  c.left = 120;
  c.top = top;
  c.width = width;
  c.height = 285;
  c.font = kLabelFont;
  c.parent = "Frame1";
  return c;
}

// Starts empty, on the same top as its caption label. The wider captions end at 120 + 1455 = 1575,
// so they reach 15 twips under this label, which is transparent.
ui::ControlSpec ValueLabel(std::string_view name, ui::Twips top, ui::Twips width) {
  ui::ControlSpec c = CaptionLabel(name, "", top, width);
  c.left = 1560;
  c.height = 330;
  c.transparent = true;
  c.foreColor = ui::TextColor::WindowText;
  return c;
}

}  // namespace

// The frame has to stay first: UpdaterLayout inserts the progress bar right behind it, and the
// labels name it as their parent.
std::vector<ui::ControlSpec> IdentityPanelControls() {
  ui::ControlSpec frame;
  frame.name = "Frame1";
  frame.kind = ui::ControlKind::Frame;
  frame.left = 120;
  frame.top = 0;
  frame.width = 5175;
  frame.height = 1695;
  frame.font = kFrameFont;
  frame.enabled = false;
  return {frame,
          CaptionLabel("Label4", "Manufacturer", 240, 1215),
          CaptionLabel("Label5", "Product", 600, 1215),
          CaptionLabel("Label2", "Version", 960, 1455),
          CaptionLabel("Label3", "Serial Number", 1320, 1455),
          ValueLabel("lblManuf", 240, 3540),
          ValueLabel("lblProduct", 600, 3540),
          ValueLabel("lblVersion", 960, 3540),
          ValueLabel("lblSerialNumber", 1320, 3480)};
}

ui::FormSpec UpdaterLayout(const WindowShape& shape) {
  ui::FormSpec form;
  form.title = kWindowTitle;
  form.clientWidth = 5415;
  form.clientHeight = shape.clientHeight;
  form.controls = IdentityPanelControls();

  ui::ControlSpec bar{.name = "Pic",
                      .kind = ui::ControlKind::PictureBox,
                      .left = 180,
                      .top = shape.barTop,
                      .width = 5055,
                      .height = 75};
  bar.backColor = kProgressBarColour;
  bar.zOrder = 1;
  // Surrounds the bar with a margin of 60 twips on each side: 5055 + 2 * 60 = 5175 wide and 75 + 2
  // * 60 = 195 high.
  ui::ControlSpec track{.name = "Picture1",
                        .kind = ui::ControlKind::PictureBox,
                        .left = 120,
                        .top = shape.barTop - 60,
                        .width = 5175,
                        .height = 195};
  ui::ControlSpec upgrade{.name = shape.upgradeButton,
                          .kind = ui::ControlKind::CommandButton,
                          .caption = "Upgrade Firmware",
                          .left = shape.upgradeLeft,
                          .top = shape.upgradeTop,
                          .width = shape.upgradeWidth,
                          .height = 495};
  upgrade.font = ui::Font{"MS Sans Serif", 9.75, shape.upgradeBold, 0};
  ui::ControlSpec load{.name = "Command2",
                       .kind = ui::ControlKind::CommandButton,
                       .caption = "2. Load Firmware",
                       .left = 120,
                       .top = shape.loadTop,
                       .width = 5175,
                       .height = 495};
  load.font = ui::Font{"MS Sans Serif", 9.75, false, 0};
  load.visible = shape.loadVisible;
  // The order becomes frame, bar, track, labels, then the two buttons. begin() + 1 relies on the
  // frame being in the list already.
  form.controls.insert(form.controls.begin() + 1, {bar, track});
  form.controls.push_back(upgrade);
  form.controls.push_back(load);
  return form;
}

// An empty result means the outcome has no caption here, and ShowProblem then leaves the button as
// it is.
std::string_view ProblemCaption(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::ImageNoFullRecord:
      return "Firmware file empty";
    case TransferOutcome::ImageTooLong:
      return "Firmware too large";
    case TransferOutcome::ImageUnreadable:
      return "Cannot read firmware";
    case TransferOutcome::CapsUnreadable:
      return "Device not answering";
    case TransferOutcome::DeviceCannotTakeReports:
      return "Device not supported";
    default:
      return {};
  }
}

// Keeps a reference to the platform, which must outlive this window. The HID backend, window and
// code page are dereferenced here and must be set; the timer may be null.
UpdaterWindow::UpdaterWindow(Platform& platform, const update_protocol::ProgramSettings& settings)
    : platform_(platform),
      settings_(settings),
      link_(*platform.hid),
      ctx_{*platform.hid,
           *platform.window,
           link_,
           settings,
           *platform.codePage,
           update_protocol::ImagePath(platform.programFolder, settings.imageFileName)} {}

void UpdaterWindow::Load() {
  ui::Window& window = Window();
  window.Show();
  // Measured before the bar is hidden and kept as its full width in whole twips. The layout's 5055
  // lies well within the 16-bit limit of 32767.
  link_.ProgressFullWidth =
      static_cast<std::int16_t>(std::lround(window.WidthTwips(update_protocol::kProgressBar)));
  window.SetVisible(update_protocol::kProgressBar, false);
  ctx_.Search();
  ctx_.ShowIdentity();
}

void UpdaterWindow::Unload() { link_.ClosePair(); }

// Marks a run for as long as the scope lives. The destructor undoes both steps in reverse order,
// so an early return or an exception also restores the timer and clears running_.
UpdaterWindow::RunScope::RunScope(UpdaterWindow& owner) : owner_(owner) {
  owner_.running_ = true;
  if (owner_.platform_.timer) owner_.platform_.timer->Raise();
}

UpdaterWindow::RunScope::~RunScope() {
  if (owner_.platform_.timer) owner_.platform_.timer->Restore();
  owner_.running_ = false;
}

void UpdaterWindow::ShowProblem(TransferOutcome outcome, std::string_view button) {
  const std::string_view caption = ProblemCaption(outcome);
  if (!caption.empty() && Window().IsOpen()) Window().SetCaption(button, caption);
}

// Moves the image out of the snapshot. On nullopt the clicked button has already been given its
// caption, if the problem has one.
std::optional<update_protocol::FirmwareImage> UpdaterWindow::TakeImage(std::string_view clicked) {
  update_protocol::ImageSnapshot snapshot = update_protocol::TakeImageSnapshot(ctx_.imagePath);
  if (snapshot.image) return std::move(snapshot.image);
  ShowProblem(update_protocol::OutcomeFor(snapshot.problem), clicked);
  return std::nullopt;
}

// Capabilities are read only if link_ doesn't have them yet; the second test catches a read that
// failed. A report length of 4 passes, while 3, 0 or a negative one ends in "Device not
// supported".
bool UpdaterWindow::EntryReportFits(std::string_view clicked) {
  if (!link_.CapsRead) device_link::ReadDeviceCaps(*platform_.hid, link_);
  if (!link_.CapsRead) {
    ShowProblem(TransferOutcome::CapsUnreadable, clicked);
    return false;
  }
  if (update_protocol::FitsEntryReport(link_.FeatureReportLength())) return true;
  ShowProblem(TransferOutcome::DeviceCannotTakeReports, clicked);
  return false;
}

// Call only after EntryReportFits has returned true: a negative length would turn into a huge
// ULONG. The length passed is the device's, not the buffer's: with a 64-byte entry buffer and a
// report length of 41, 41 is passed.
void UpdaterWindow::SendBootloaderEntryReport() {
  std::vector<std::uint8_t> report = update_protocol::BootloaderEntryReport(
      link_.FeatureReportLength(), settings_.entryGuard, settings_.entryBufferBytes);
  platform_.hid->HidD_SetFeature(link_.FeatureHandle.Get(), report.data(),
                                 static_cast<hid::ULONG>(link_.FeatureReportLength()));
}

}  // namespace updater
