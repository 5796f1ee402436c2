// A window that draws nothing: it keeps every control's state, records each change on the
// timeline, and lets a test click, close and look, as a user at a real window would.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/timeline.h"
#include "toolkit/ui.h"

namespace sim {

struct ControlState {
  std::string caption;
  bool enabled = true;
  bool visible = true;
  float width = 0;
  int repaints = 0;
};

class HeadlessWindow final : public ui::Window {
 public:
  // The timeline may be null: then nothing is recorded.
  HeadlessWindow(const ui::Form& form, Timeline* timeline);

  // A test's view of the user, by the controls' names (an unknown name throws). Posted actions
  // run at the next pass over pending events (or in RunUntilClosed); Click acts at once. A
  // click on a control that is disabled, invisible or inside a disabled frame is refused, as
  // a real window would refuse it.
  void PostClick(std::string_view control);
  void PostClose();
  bool Click(std::string_view control);
  // Runs at the start of each pass over pending events, with the pass's number from 1.
  void OnEventPass(std::function<void(HeadlessWindow&, int pass)> hook) {
    passHook_ = std::move(hook);
  }

  const ControlState& State(std::string_view control) const;
  std::string Caption(std::string_view control) const { return State(control).caption; }
  bool IsEnabled(std::string_view control) const { return State(control).enabled; }
  bool IsVisible(std::string_view control) const { return State(control).visible; }
  float WidthTwips(std::string_view control) const { return State(control).width; }
  bool WasShown() const { return shown_; }
  // The reason given while busy; empty when not.
  const std::string& BusyReason() const { return busyReason_; }
  bool IsBusy() const { return busy_; }
  // How many times the window has been made busy: one for each update the program ran.
  std::size_t BusySpells() const { return busySpells_; }
  bool WasDestroyed() const { return destroyed_; }

  // ui::Window
  const ui::Form& Layout() const override { return form_; }
  void SetHandlers(ui::WindowHandlers handlers) override { handlers_ = std::move(handlers); }
  void Show() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void ProcessPendingEvents() override;
  // Dispatches everything queued; returns when the window has closed or nothing is left to
  // do (a real loop would wait for the user there). Sends the destroy notice once closed.
  void RunUntilClosed() override;
  void SetCaption(ui::ControlId control, std::string_view text) override;
  std::string Caption(ui::ControlId control) const override { return At(control).caption; }
  void SetEnabled(ui::ControlId control, bool enabled) override;
  bool IsEnabled(ui::ControlId control) const override { return At(control).enabled; }
  void SetVisible(ui::ControlId control, bool visible) override;
  bool IsVisible(ui::ControlId control) const override { return At(control).visible; }
  float WidthTwips(ui::ControlId control) const override { return At(control).width; }
  void SetWidthTwips(ui::ControlId control, float twips) override;
  void RepaintNow(ui::ControlId control) override;
  void BeginBusy(std::string_view reason) override;
  void EndBusy() override;

 private:
  struct Action {
    bool close = false;
    std::string control;
  };
  const ControlState& At(ui::ControlId control) const { return controls_[control.Index()]; }
  ControlState& At(ui::ControlId control) { return controls_[control.Index()]; }
  const std::string& Name(ui::ControlId control) const { return form_[control].name; }
  bool Clickable(ui::ControlId control) const;
  void Dispatch(const Action& a);
  // Records "ui " and the text `what()` gives; the text is built only when it is kept.
  template <typename Text>
  void Note(Text&& what) {
    if (timeline_ && timeline_->Recording()) timeline_->Record("ui " + what());
  }

  ui::Form form_;
  Timeline* timeline_;
  std::vector<ControlState> controls_;
  ui::WindowHandlers handlers_;
  std::deque<Action> queue_;
  std::function<void(HeadlessWindow&, int)> passHook_;
  bool open_ = true;
  bool shown_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
  bool busy_ = false;
  std::size_t busySpells_ = 0;
  std::string busyReason_;
  int passes_ = 0;
};

}  // namespace sim
