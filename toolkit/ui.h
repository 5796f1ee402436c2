// The window toolkit the updaters draw with.
//
// A form is data: a table of controls with places and sizes in twips. Every backend (Win32,
// Qt, headless) renders the same table the same way, and the update logic talks to the window
// only through `Window`, so it never paints or dispatches events by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// 1440 twips to the inch; 15 twips to a pixel at 96 dpi.
using Twips = int;
constexpr int kTwipsPerPixelAt96Dpi = 15;

enum class ControlKind { Frame, Label, CommandButton, PictureBox };

struct Font {
  std::string_view name;
  double points = 0;
  bool bold = false;
  int charset = 0;  // 0 = ANSI, 204 = Cyrillic
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class TextColor {
  Default,     // the control kind's own default colours
  WindowText,  // the system's window-text colour
};

struct ControlSpec {
  std::string_view name;
  ControlKind kind = ControlKind::Label;
  std::string_view caption;
  Twips left = 0, top = 0, width = 0, height = 0;
  std::optional<Font> font;  // none: the toolkit's default
  std::string_view parent;   // empty: the window's client area; else a frame's name
  bool visible = true;
  bool enabled = true;
  bool transparent = false;  // labels: draw no background
  TextColor foreColor = TextColor::Default;
  std::optional<Rgb> backColor;  // none: the kind's default
  int zOrder = 0;                // higher lies in front of lower among siblings
};

// The icon every updater window carries: a 32x32 and a 16x16 image in 16 colours.
struct FormSpec {
  std::string_view title;
  Twips clientWidth = 0, clientHeight = 0;
  std::vector<ControlSpec> controls;

  const ControlSpec* Find(std::string_view name) const {
    for (const auto& c : controls)
      if (c.name == name) return &c;
    return nullptr;
  }
};

struct WindowHandlers {
  std::function<void(std::string_view control)> click;
  std::function<void()> unload;   // the window is closing; it never refuses
  std::function<void()> destroy;  // the window object is released at program end
};

// A fixed-size top-level window with a close box only, opened centred on the screen.
class Window {
 public:
  virtual ~Window() = default;

  virtual void SetHandlers(WindowHandlers handlers) = 0;

  // Makes the window visible without making it modal.
  virtual void Show() = 0;
  // Closes the window from code, through the same path as the close box: the unload handler
  // runs once; a window that is already closed stays closed and nothing runs again.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Handles what is queued (clicks, repaints, a close) and returns without waiting.
  virtual void ProcessPendingEvents() = 0;
  // Runs the event loop until the window has closed, then sends the destroy notice.
  virtual void RunUntilClosed() = 0;

  virtual void SetCaption(std::string_view control, std::string_view text) = 0;
  virtual std::string Caption(std::string_view control) const = 0;
  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
  virtual bool IsEnabled(std::string_view control) const = 0;
  virtual void SetVisible(std::string_view control, bool visible) = 0;
  virtual bool IsVisible(std::string_view control) const = 0;
  // Widths in twips, as laid out or as last set, independent of the screen's dpi.
  virtual float WidthTwips(std::string_view control) const = 0;
  virtual void SetWidthTwips(std::string_view control, float twips) = 0;
  // Paints the control now rather than when the event loop next runs.
  virtual void RepaintNow(std::string_view control) = 0;
};

// Twips to device pixels at a screen's dpi, rounded to the nearest pixel.
inline int TwipsToPixels(double twips, double dpi) {
  const double pixels = twips * dpi / 1440.0;
  return static_cast<int>(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}

}  // namespace ui
