/*
 * Keeps each control's caption, flags and width in memory, and sends the screen just button
 * captions and the bar's share. An interrupt noticed during a pass over events goes through Close,
 * which runs the unload handler once. RunUntilClosed then runs the destroy handler, also once.
 */
#include "toolkit/terminal/terminal_window.h"

#include <algorithm>
#include <cmath>

namespace ui {

// The screen and the close request are held by reference and must outlive the window. States
// follow the form's order, so one id indexes both.
TerminalWindow::TerminalWindow(const Form& form, TerminalScreen& screen, const CloseRequest& close)
    : form_(form), screen_(screen), close_(close) {
  state_.reserve(form_.Controls().size());
  for (const Control& c : form_.Controls())
    state_.push_back({c.caption, c.look.enabled, c.look.visible, static_cast<float>(c.width)});
}

void TerminalWindow::Close() {
  if (!open_) return;
  // Cleared before the handler runs, so a handler that calls Close again returns at once.
  open_ = false;
  if (handlers_.unload) handlers_.unload();
}

void TerminalWindow::ProcessPendingEvents() {
  if (open_ && close_.Requested()) Close();
}

void TerminalWindow::RunUntilClosed() {
  ProcessPendingEvents();
  if (open_ || destroyed_) return;
  destroyed_ = true;
  if (handlers_.destroy) handlers_.destroy();
}

void TerminalWindow::SetCaption(ControlId control, std::string_view text) {
  state_[control.Index()].caption = std::string(text);
  const Control& c = form_[control];
  if (c.kind == ControlKind::CommandButton) screen_.Status(c.name, text);
}

void TerminalWindow::SetEnabled(ControlId control, bool enabled) {
  state_[control.Index()].enabled = enabled;
}

void TerminalWindow::SetVisible(ControlId control, bool visible) {
  state_[control.Index()].visible = visible;
}

void TerminalWindow::SetWidthTwips(ControlId control, float twips) {
  state_[control.Index()].width = twips;
}

void TerminalWindow::RepaintNow(ControlId control) {
  const Control& c = form_[control];
  const State& s = state_[control.Index()];
  if (c.kind != ControlKind::PictureBox || !s.visible || c.width <= 0) return;
  // A bar 3000 twips wide in the table and now set to 1500 gives 0.5. NaN must be caught here,
  // because clamp would let it through.
  const double share = std::isfinite(s.width) ? s.width / static_cast<double>(c.width) : 0.0;
  screen_.Bar(std::clamp(share, 0.0, 1.0));
}

}  // namespace ui
