// The Qt 6 Widgets backend of ui::Window, for Linux desktops.
//
// The window is built once from a Form: every control becomes a widget named after the
// control, placed at its twips converted at the screen's logical dpi. No Qt header leaks out of
// here, so the programs and the platform bundle build without them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/ui.h"

class QWidget;

namespace ui {

class QtWindow final : public Window {
 public:
  // Brings up the process's QApplication when there is none yet and owns it until the window
  // goes; when one exists already (a test's), the window only uses it. The application names
  // its desktop entry desktopId, or the program's name in lower case when that is empty.
  QtWindow(const Form& form, std::string_view programName, std::string_view desktopId = {});
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  const Form& Layout() const override;
  void SetHandlers(WindowHandlers handlers) override;
  void Show() override;
  void Close() override;
  bool IsOpen() const override;
  void ProcessPendingEvents() override;
  void RunUntilClosed() override;

  void SetCaption(ControlId control, std::string_view text) override;
  std::string Caption(ControlId control) const override;
  void SetEnabled(ControlId control, bool enabled) override;
  bool IsEnabled(ControlId control) const override;
  void SetVisible(ControlId control, bool visible) override;
  bool IsVisible(ControlId control) const override;
  float WidthTwips(ControlId control) const override;
  void SetWidthTwips(ControlId control, float twips) override;
  void RepaintNow(ControlId control) override;
  void BeginBusy(std::string_view reason) override;
  void EndBusy() override;

  // The top-level widget. Each control's widget carries the control's name as its object
  // name, so that what looks at the window from outside can find it.
  QWidget* Widget() const;
  // The logical dpi the layout was converted at.
  double Dpi() const;
  // Whether the window is busy (BeginBusy without its EndBusy yet).
  bool IsBusy() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
