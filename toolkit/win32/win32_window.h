// ui::Window drawn with plain Win32 (user32 and gdi32).
//
// The form's twips become pixels at the dpi of the monitor the window is on, and again when it
// moves to one of another dpi. Every child window gets the control ID 1000 + its index in the
// form's table: a program reading the window from outside the process finds a control by it
// (frames and picture boxes have no window text: a screen reader would read it out).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/ui.h"

namespace ui {

constexpr int kFirstControlId = 1000;
// The window class of a program's window, by the program's name.
std::wstring WindowClassName(std::string_view programName);
// The icon resource that every updater executable carries.
constexpr int kUpdaterIconId = 1;

class Win32Window final : public Window {
 public:
  // `programName` names the window class, so each program's window is told apart.
  Win32Window(const Form& form, std::string_view programName);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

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

  // The top-level window as an opaque handle (an HWND), null once it is gone.
  void* NativeHandle() const;
  // The dots per inch the layout is made for now.
  int Dpi() const;

  // The window's state, opaque outside win32_window.cpp.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
