// The Qt 6 Widgets backend of ui::Window, for Linux desktops.
//
// The window is built once from a FormSpec: every control becomes a widget named after the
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
  // goes; when one exists already (a test's), the window only uses it.
  QtWindow(const FormSpec& form, std::string_view programName);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  void SetHandlers(WindowHandlers handlers) override;
  void Show() override;
  void Close() override;
  bool IsOpen() const override;
  void ProcessPendingEvents() override;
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

  // The top-level widget. Each control's widget carries the control's name as its object
  // name, so tests and screenshots can find it.
  QWidget* Widget() const;
  // The logical dpi the layout was converted at.
  double Dpi() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
