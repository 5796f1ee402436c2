// What assistive technology (a screen reader) is told of the window's controls, beyond what
// the system's own accessible objects say: a value label's name ("Manufacturer") with its
// text as the value, and the progress bar as a progress bar whose value is a percentage.
//
// The controls answer WM_GETOBJECT with an IAccessible of ours that asks the system's
// standard object for everything else. oleacc, oleaut32 and ole32 are loaded from the system
// directory at run time; without them the controls simply keep the system's objects.
// Include after <windows.h>.
#pragma once

#include <memory>
#include <string>

namespace ui::win32_access {

enum class Kind {
  ReadOnlyText,  // a value the control shows as its text
  Progress,      // a bar whose value is its percentage
};

// The percentage a progress control stands at, kept with the control's window so that an
// accessible object handed out earlier reads the current one.
void SetPercent(HWND control, int percent);
// Takes the percentage off a control that is being destroyed: no property outlives its window.
void ForgetPercent(HWND control);

class Accessibility {
 public:
  Accessibility();
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // The answer to a control's WM_GETOBJECT: our object for the control's client area, 0 for
  // every other request (the window procedure then asks the system's). COM starts on this
  // thread with the first request, so a program nobody reads out never starts it.
  LRESULT Answer(HWND control, WPARAM wParam, LPARAM lParam, const std::wstring& name, Kind kind);

  struct Functions;

 private:
  std::unique_ptr<Functions> functions_;
};

}  // namespace ui::win32_access
