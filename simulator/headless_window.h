// A window that draws nothing: it keeps every control's state, records each change on the
// timeline, and lets a test click, close and look, as a user at a real window would.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "simulator/timeline.h"
#include "toolkit/ui.h"

namespace sim {

struct ControlState {
  const ui::ControlSpec* layout = nullptr;
  std::string caption;
  bool enabled = true;
  bool visible = true;
  float width = 0;
  int repaints = 0;
};

class HeadlessWindow final : public ui::Window {
 public:
  // The timeline may be null: then nothing is recorded.
  HeadlessWindow(const ui::FormSpec& form, sim::Timeline* timeline);

  // A test's view of the user. Posted actions run at the next pass over pending events (or
  // in RunUntilClosed); Click acts at once. A click on a control that is disabled, invisible
  // or inside a disabled frame is refused, as a real window would refuse it.
  void PostClick(std::string_view control);
  void PostClose();
  bool Click(std::string_view control);
  // Runs at the start of each pass over pending events, with the pass's number from 1.
  void OnEventPass(std::function<void(HeadlessWindow&, int pass)> hook) {
    passHook_ = std::move(hook);
  }

  const ControlState& State(std::string_view control) const;
  int EventPasses() const { return passes_; }
  bool WasShown() const { return shown_; }
  bool WasDestroyed() const { return destroyed_; }
  const ui::FormSpec& Form() const { return form_; }

  // ui::Window
  void SetHandlers(ui::WindowHandlers handlers) override { handlers_ = std::move(handlers); }
  void Show() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void ProcessPendingEvents() override;
  // Dispatches everything queued; returns when the window has closed or nothing is left to
  // do (a real loop would wait for the user there). Sends the destroy notice once closed.
  void RunUntilClosed() override;
  void SetCaption(std::string_view control, std::string_view text) override;
  std::string Caption(std::string_view control) const override;
  void SetEnabled(std::string_view control, bool enabled) override;
  bool IsEnabled(std::string_view control) const override;
  void SetVisible(std::string_view control, bool visible) override;
  bool IsVisible(std::string_view control) const override;
  float WidthTwips(std::string_view control) const override;
  void SetWidthTwips(std::string_view control, float twips) override;
  void RepaintNow(std::string_view control) override;

 private:
  struct Action {
    bool close = false;
    std::string control;
  };
  ControlState& Mutable(std::string_view control);
  bool Clickable(const ControlState& c) const;
  void Dispatch(const Action& a);
  // Records "ui " and the text `what()` gives; the text is built only when it is kept.
  template <typename Text>
  void Note(Text&& what) {
    if (timeline_ && timeline_->Recording()) timeline_->Record("ui " + what());
  }

  const ui::FormSpec& form_;
  sim::Timeline* timeline_;
  std::map<std::string, ControlState, std::less<>> controls_;
  ui::WindowHandlers handlers_;
  std::deque<Action> queue_;
  std::function<void(HeadlessWindow&, int)> passHook_;
  bool open_ = true;
  bool shown_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
  int passes_ = 0;
};

}  // namespace sim
