// The window toolkit the updaters draw with.
//
// A window's layout is data: one literal table of controls, places and sizes in twips, in the
// program's folder. A Form is built from that table once: it owns its text, checks the table
// and hands out a typed id per control, so a name that is not in the table fails there, in
// every backend alike, and never later in a click. Every backend renders a Form the same way,
// and the update logic talks to the window only through `Window`, so it never paints or
// dispatches events by itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// 1440 twips to the inch; 15 twips to a pixel at 96 dpi.
using Twips = int;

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

// What a control looks like beyond its place: its initial state and its colours.
struct ControlLook {
  bool visible = true;
  bool enabled = true;
  bool transparent = false;  // labels: draw no background
  TextColor foreColor = TextColor::Default;
  std::optional<Rgb> backColor;  // none: the kind's default
  int zOrder = 0;                // higher lies in front of lower among siblings
  // What assistive technology calls the control (a screen reader reads it out); empty: what
  // the control shows, if anything. The Form keeps its own copy.
  std::string_view accessibleName;
  // The control's width is the progress of a task, read out as a percentage of its width in
  // the table.
  bool showsProgress = false;
};

// One row of a window's table, written as a literal.
struct ControlRow {
  std::string_view name;
  ControlKind kind = ControlKind::Label;
  std::string_view caption;
  Twips left = 0, top = 0, width = 0, height = 0;
  std::optional<Font> font;  // none: the toolkit's default
  std::string_view parent;   // empty: the window's client area; else a frame's name
  ControlLook look;
};

// A window's whole table: title, client area and the rows.
struct FormTable {
  std::string_view title;
  Twips clientWidth = 0, clientHeight = 0;
  std::span<const ControlRow> rows;
};

// Joins tables of rows into one, at compile time: a window's table is the shared rows of the
// identity panel and the program's own.
template <std::size_t N, std::size_t M>
constexpr std::array<ControlRow, N + M> JoinRows(const std::array<ControlRow, N>& first,
                                                 const std::array<ControlRow, M>& second) {
  std::array<ControlRow, N + M> rows{};
  for (std::size_t i = 0; i < N; ++i) rows[i] = first[i];
  for (std::size_t i = 0; i < M; ++i) rows[N + i] = second[i];
  return rows;
}

class Form;

// A control of one Form; only the Form makes them.
class ControlId {
 public:
  constexpr std::size_t Index() const { return index_; }
  friend constexpr bool operator==(ControlId, ControlId) = default;

 private:
  friend class Form;
  constexpr explicit ControlId(std::uint16_t index) : index_(index) {}
  std::uint16_t index_;
};

struct OwnedFont {
  std::string name;
  double points = 0;
  bool bold = false;
  int charset = 0;
  friend bool operator==(const OwnedFont&, const OwnedFont&) = default;
};

// A row as the Form keeps it: its own copy of every text, the parent as an id.
struct Control {
  ControlId id;
  std::string name;
  ControlKind kind;
  std::string caption;
  Twips left, top, width, height;
  std::optional<OwnedFont> font;
  std::optional<ControlId> parent;
  ControlLook look;
  std::string accessibleName;  // the look's, owned
};

class Form {
 public:
  // Throws std::invalid_argument for an unnamed or twice-named control, or a parent that is
  // not a frame of the table.
  explicit Form(const FormTable& table);

  const std::string& Title() const { return title_; }
  Twips ClientWidth() const { return clientWidth_; }
  Twips ClientHeight() const { return clientHeight_; }
  std::span<const Control> Controls() const { return controls_; }
  const Control& operator[](ControlId id) const { return controls_[id.Index()]; }

  // Throws std::invalid_argument naming the control when the table has none of that name.
  ControlId Id(std::string_view name) const;

 private:
  std::optional<ControlId> Find(std::string_view name) const;

  std::string title_;
  Twips clientWidth_ = 0, clientHeight_ = 0;
  std::vector<Control> controls_;
};

struct WindowHandlers {
  std::function<void(ControlId control)> click;
  std::function<void()> unload;   // the window is closing; it never refuses
  std::function<void()> destroy;  // the window object is released at program end
};

// A fixed-size top-level window with a close box only, opened centred on the screen.
class Window {
 public:
  virtual ~Window() = default;

  // The form the window was built from; its ids address the window's controls.
  virtual const Form& Layout() const = 0;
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

  virtual void SetCaption(ControlId control, std::string_view text) = 0;
  virtual std::string Caption(ControlId control) const = 0;
  virtual void SetEnabled(ControlId control, bool enabled) = 0;
  virtual bool IsEnabled(ControlId control) const = 0;
  virtual void SetVisible(ControlId control, bool visible) = 0;
  virtual bool IsVisible(ControlId control) const = 0;
  // Widths in twips, as laid out or as last set, independent of the screen's dpi.
  virtual float WidthTwips(ControlId control) const = 0;
  virtual void SetWidthTwips(ControlId control, float twips) = 0;
  // Paints the control now rather than when the event loop next runs.
  virtual void RepaintNow(ControlId control) = 0;

  // From BeginBusy to EndBusy the window is busy with work that must not be cut short: the
  // user's session does not end under it (a logoff or shutdown is refused, and `reason` is
  // what the system shows), the machine does not go to sleep on its own, and nothing done on
  // the title bar (moving the window, its menu, a button held down) holds the work up between
  // two passes over pending events. Clicks and keys that reached the window before the first
  // pass after BeginBusy (while the work passed none) are dropped at that pass, a close
  // request included; from then on closing the window is unchanged.
  virtual void BeginBusy(std::string_view reason) = 0;
  virtual void EndBusy() = 0;
};

// Twips to device pixels at a screen's dpi, rounded to the nearest pixel.
int TwipsToPixels(double twips, double dpi);

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A control's place in pixels, the one conversion every backend uses. Edges are converted
// rather than sizes, so controls that touch in twips touch on screen. The width may be
// fractional (the progress bar's); one below zero counts as zero, and one that is not a
// number at all as zero too.
PixelRect ToPixels(Twips left, Twips top, double width, Twips height, double dpi);

}  // namespace ui
