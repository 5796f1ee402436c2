#include "simulator/headless_window.h"

#include <charconv>

namespace sim {
namespace {

std::string FloatText(float value) {
  char text[32];
  // Gives the shortest text that reads back as the same float, in no locale: 1200.5 becomes
  // "1200.5". No null is written, so result.ptr marks the end.
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

}  // namespace

HeadlessWindow::HeadlessWindow(const ui::Form& form, Timeline* timeline)
    : form_(form), timeline_(timeline) {
  // The order must stay the form's, because At() uses a control id's Index() as the position in
  // controls_.
  for (const ui::Control& c : form_.Controls())
    controls_.push_back(
        {c.caption, c.look.enabled, c.look.visible, static_cast<float>(c.width), 0});
}

const ControlState& HeadlessWindow::State(std::string_view control) const {
  return At(form_.Id(control));
}

bool HeadlessWindow::Clickable(ui::ControlId control) const {
  const ControlState& c = At(control);
  if (!open_ || !c.enabled || !c.visible || form_[control].kind != ui::ControlKind::CommandButton)
    return false;
  // Only the direct parent is looked at; the control's own flags stay set while its frame is
  // disabled.
  if (const std::optional<ui::ControlId> frame = form_[control].parent) {
    if (!At(*frame).enabled || !At(*frame).visible) return false;
  }
  return true;
}

void HeadlessWindow::PostClick(std::string_view control) {
  form_.Id(control);  // an unknown name fails here, where the test asked for it
  queue_.push_back({false, std::string(control)});
}

void HeadlessWindow::PostClose() { queue_.push_back({true, {}}); }

bool HeadlessWindow::Click(std::string_view name) {
  const ui::ControlId control = form_.Id(name);
  if (!Clickable(control)) {
    Note([&] { return "click " + std::string(name) + " refused"; });
    return false;
  }
  Note([&] { return "click " + std::string(name); });
  if (handlers_.click) handlers_.click(control);
  return true;
}

void HeadlessWindow::Dispatch(const Action& a) {
  if (a.close)
    Close();
  else
    Click(a.control);
}

void HeadlessWindow::Show() {
  shown_ = true;
  Note([] { return std::string("show"); });
}

void HeadlessWindow::Close() {
  // open_ is still true while the unload handler runs, so closing_ is what stops a Close() made by
  // that handler from running it again.
  if (!open_ || closing_) return;
  closing_ = true;
  Note([] { return std::string("close"); });
  if (handlers_.unload) handlers_.unload();
  open_ = false;
  closing_ = false;
}

void HeadlessWindow::ProcessPendingEvents() {
  ++passes_;
  Note([] { return std::string("events"); });
  // Runs before the queue is measured, so a click the hook posts is dispatched in this same pass.
  if (passHook_) passHook_(*this, passes_);
  // Only what was queued before this pass; what its handlers queue waits for the next one.
  for (std::size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) {
    const Action a = queue_.front();
    // Removed before the dispatch, since a handler may itself run the queue; the loop's empty()
    // test covers a queue drained that way.
    queue_.pop_front();
    Dispatch(a);
  }
}

void HeadlessWindow::RunUntilClosed() {
  while (open_ && !queue_.empty()) {
    const Action a = queue_.front();
    queue_.pop_front();
    Dispatch(a);
  }
  if (!open_ && !destroyed_) {
    // Set before the handler runs, so a nested call sends no second notice.
    destroyed_ = true;
    Note([] { return std::string("destroy"); });
    if (handlers_.destroy) handlers_.destroy();
  }
}

void HeadlessWindow::SetCaption(ui::ControlId control, std::string_view text) {
  At(control).caption = std::string(text);
  Note([&] { return Name(control) + ".caption=\"" + std::string(text) + "\""; });
}

void HeadlessWindow::SetEnabled(ui::ControlId control, bool enabled) {
  At(control).enabled = enabled;
  Note([&] { return Name(control) + ".enabled=" + (enabled ? "1" : "0"); });
}

void HeadlessWindow::SetVisible(ui::ControlId control, bool visible) {
  At(control).visible = visible;
  Note([&] { return Name(control) + ".visible=" + (visible ? "1" : "0"); });
}

void HeadlessWindow::SetWidthTwips(ui::ControlId control, float twips) {
  At(control).width = twips;
  Note([&] { return Name(control) + ".width=" + FloatText(twips); });
}

void HeadlessWindow::RepaintNow(ui::ControlId control) {
  ++At(control).repaints;
  Note([&] { return Name(control) + ".repaint"; });
}

void HeadlessWindow::BeginBusy(std::string_view reason) {
  busy_ = true;
  ++busySpells_;
  busyReason_ = std::string(reason);
  Note([&] { return "busy \"" + busyReason_ + "\""; });
}

void HeadlessWindow::EndBusy() {
  busy_ = false;
  busyReason_.clear();
  Note([] { return std::string("idle"); });
}

}  // namespace sim
