#include "simulator/headless_window.h"

#include <charconv>
#include <stdexcept>

namespace sim {
namespace {

std::string FloatText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

}  // namespace

HeadlessWindow::HeadlessWindow(const ui::FormSpec& form, sim::Timeline* timeline)
    : form_(form), timeline_(timeline) {
  for (const auto& layout : form.controls) {
    ControlState state;
    state.layout = &layout;
    state.caption = std::string(layout.caption);
    state.enabled = layout.enabled;
    state.visible = layout.visible;
    state.width = static_cast<float>(layout.width);
    controls_.emplace(std::string(layout.name), std::move(state));
  }
}

ControlState& HeadlessWindow::Mutable(std::string_view control) {
  const auto it = controls_.find(control);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::string(control));
  return it->second;
}

const ControlState& HeadlessWindow::State(std::string_view control) const {
  const auto it = controls_.find(control);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::string(control));
  return it->second;
}

bool HeadlessWindow::Clickable(const ControlState& c) const {
  if (!open_ || !c.enabled || !c.visible || c.layout->kind != ui::ControlKind::CommandButton)
    return false;
  if (!c.layout->parent.empty()) {
    const ControlState& frame = State(c.layout->parent);
    if (!frame.enabled || !frame.visible) return false;
  }
  return true;
}

void HeadlessWindow::PostClick(std::string_view control) {
  queue_.push_back({false, std::string(control)});
}

void HeadlessWindow::PostClose() { queue_.push_back({true, {}}); }

bool HeadlessWindow::Click(std::string_view control) {
  const ControlState& c = State(control);
  if (!Clickable(c)) {
    Note([&] { return "click " + std::string(control) + " refused"; });
    return false;
  }
  Note([&] { return "click " + std::string(control); });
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
  if (passHook_) passHook_(*this, passes_);
  // Only what was queued before this pass; what its handlers queue waits for the next one.
  for (std::size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) {
    const Action a = queue_.front();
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
    destroyed_ = true;
    Note([] { return std::string("destroy"); });
    if (handlers_.destroy) handlers_.destroy();
  }
}

void HeadlessWindow::SetCaption(std::string_view control, std::string_view text) {
  Mutable(control).caption = std::string(text);
  Note([&] { return std::string(control) + ".caption=\"" + std::string(text) + "\""; });
}

std::string HeadlessWindow::Caption(std::string_view control) const {
  return State(control).caption;
}

void HeadlessWindow::SetEnabled(std::string_view control, bool enabled) {
  Mutable(control).enabled = enabled;
  Note([&] { return std::string(control) + ".enabled=" + (enabled ? "1" : "0"); });
}

bool HeadlessWindow::IsEnabled(std::string_view control) const { return State(control).enabled; }

void HeadlessWindow::SetVisible(std::string_view control, bool visible) {
  Mutable(control).visible = visible;
  Note([&] { return std::string(control) + ".visible=" + (visible ? "1" : "0"); });
}

bool HeadlessWindow::IsVisible(std::string_view control) const { return State(control).visible; }

float HeadlessWindow::WidthTwips(std::string_view control) const { return State(control).width; }

void HeadlessWindow::SetWidthTwips(std::string_view control, float twips) {
  Mutable(control).width = twips;
  Note([&] { return std::string(control) + ".width=" + FloatText(twips); });
}

void HeadlessWindow::RepaintNow(std::string_view control) {
  ++Mutable(control).repaints;
  Note([&] { return std::string(control) + ".repaint"; });
}

}  // namespace sim
