// The window toolkit on a terminal, for the console programs: the same form and the same
// sequence as the window, with the buttons' captions as status lines, the bar as a text bar,
// each pass over pending events as the check for an interrupt, and the interrupt (Ctrl+C) as
// the close box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/ui.h"

namespace ui {

// Where a terminal window shows what a window would draw.
class TerminalScreen {
 public:
  virtual ~TerminalScreen() = default;
  // A button's caption was set.
  virtual void Status(std::string_view control, std::string_view text) = 0;
  // The bar was painted: its width as a share of its width in the table, 0 to 1.
  virtual void Bar(double share) = 0;
};

// The terminal's close box: asked at every pass over pending events.
class CloseRequest {
 public:
  virtual ~CloseRequest() = default;
  virtual bool Requested() const = 0;
};

class TerminalWindow final : public Window {
 public:
  TerminalWindow(const Form& form, TerminalScreen& screen, const CloseRequest& close);

  const Form& Layout() const override { return form_; }
  void SetHandlers(WindowHandlers handlers) override { handlers_ = std::move(handlers); }
  void Show() override {}
  void Close() override;
  bool IsOpen() const override { return open_; }
  // Closes the window when an interrupt was asked for; a terminal has no other events.
  void ProcessPendingEvents() override;
  // Nothing but an interrupt ends a terminal window's life, and the console programs never
  // wait for one there: returns at once, with the destroy notice once the window has closed.
  void RunUntilClosed() override;

  void SetCaption(ControlId control, std::string_view text) override;
  std::string Caption(ControlId control) const override { return state_[control.Index()].caption; }
  void SetEnabled(ControlId control, bool enabled) override;
  bool IsEnabled(ControlId control) const override { return state_[control.Index()].enabled; }
  void SetVisible(ControlId control, bool visible) override;
  bool IsVisible(ControlId control) const override { return state_[control.Index()].visible; }
  float WidthTwips(ControlId control) const override { return state_[control.Index()].width; }
  void SetWidthTwips(ControlId control, float twips) override;
  void RepaintNow(ControlId control) override;
  // A console has no session end to refuse and no move loop; Ctrl+C and the console's close
  // stop a run the way the close box does, which the console program sees to.
  void BeginBusy(std::string_view) override {}
  void EndBusy() override {}

 private:
  struct State {
    std::string caption;
    bool enabled = true;
    bool visible = true;
    float width = 0;
  };

  Form form_;
  TerminalScreen& screen_;
  const CloseRequest& close_;
  std::vector<State> state_;
  WindowHandlers handlers_;
  bool open_ = true;
  bool destroyed_ = false;
};

}  // namespace ui
