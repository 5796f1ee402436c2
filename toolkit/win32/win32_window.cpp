// The Win32 rendering of a ui::Form.
//
// One top-level window of our own class holds the controls as child windows: standard BUTTON
// and STATIC controls for command buttons and labels, and two small classes of ours for
// frames (an etched border and a container for its labels) and picture boxes (a plain fill).
// Every window procedure finds its state through GWLP_USERDATA; nothing else is global.
//
// While the window is busy (an update runs), its messages are pumped on a fiber of their own.
// Every DefWindowProc call that can run a loop of the system's own (a press on the close box,
// the minimise box, the caption or the system menu; a system command: moving the window, its
// menu) then runs on that fiber, and the loop hands control back to the work at every pass of
// its own, instead of keeping the work waiting until the mouse is released. Loops that
// dispatch messages come back with a timer of ours; loops that only read the mouse come back
// through a message filter hook, woken by a mouse move to where the mouse already is.

#include "toolkit/win32/win32_window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <windows.h>

#include "accessible.h"  // this backend's own
#include "base/win32/system_library.h"
#include "base/win32/wide_text.h"

namespace ui {

std::wstring WindowClassName(std::string_view programName) {
  return win32_text::ToWide(CP_UTF8, programName) + L"FrmMain";
}

namespace {

constexpr wchar_t kFrameClass[] = L"UpdaterFrame";
constexpr wchar_t kPictureClass[] = L"UpdaterPicture";
// What brings a modal loop that runs while busy back to the work: a timer when the loop has
// input to handle, a posted message of ours when it has none.
constexpr UINT_PTR kResumeTimer = 1;
constexpr UINT kResumeMessage = WM_APP + 1;
// Where a named label keeps the system's procedure that ours stands in front of.
constexpr wchar_t kSystemProcProperty[] = L"UpdaterSystemProc";

// --- Text --------------------------------------------------------------------------------

std::wstring Utf8ToWide(std::string_view text) { return win32_text::ToWide(CP_UTF8, text); }

// --- Owned GDI and screen resources ----------------------------------------------------------

template <typename Object>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Object object) : object_(object) {}
  ~GdiObject() {
    if (object_ != nullptr) ::DeleteObject(object_);
  }
  GdiObject(GdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  Object get() const { return object_; }

 private:
  Object object_ = nullptr;
};

class ScreenDc {
 public:
  ScreenDc() : dc_(::GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects a GDI object into a DC for one scope and puts the previous one back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~Selection() {
    if (previous_ != nullptr) ::SelectObject(dc_, previous_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
  ~PaintScope() { ::EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_ = nullptr;
};

// --- Dots per inch ---------------------------------------------------------------------------

using win32_library::SystemLibrary;

// The system's dpi as a dpi-aware program sees it. The manifest declares the program aware
// per monitor (v2) where Windows has that, else system-aware; this covers an executable
// without it, in the same order.
int AwareSystemDpi() {
  const auto perMonitor = SystemLibrary::FindLoaded<decltype(&::SetProcessDpiAwarenessContext)>(
      L"user32.dll", "SetProcessDpiAwarenessContext");
  if (perMonitor == nullptr ||
      (!perMonitor(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) &&
       ::GetLastError() != ERROR_ACCESS_DENIED))  // denied: the manifest has set it already
    ::SetProcessDPIAware();
  const ScreenDc screen;
  const int dpi = screen.get() != nullptr ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : 96;
}

// The dpi of the monitor a window is on, where the system tells it per window; 0 otherwise.
int WindowDpi(HWND window) {
  const auto dpiFor =
      SystemLibrary::FindLoaded<decltype(&::GetDpiForWindow)>(L"user32.dll", "GetDpiForWindow");
  return dpiFor != nullptr && window != nullptr ? static_cast<int>(dpiFor(window)) : 0;
}

// The outer size of a window whose client area is `client`, with the frame at `dpi`.
SIZE OuterSize(SIZE client, DWORD style, DWORD exStyle, int dpi) {
  RECT frame{0, 0, client.cx, client.cy};
  const auto forDpi = SystemLibrary::FindLoaded<decltype(&::AdjustWindowRectExForDpi)>(
      L"user32.dll", "AdjustWindowRectExForDpi");
  if (forDpi == nullptr || !forDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The fiber running now, on a thread that is one. The header's inline reads the thread's own
// block in a way the compiler's bounds check cannot follow.
void* CurrentFiber() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  return ::GetCurrentFiber();
#pragma GCC diagnostic pop
}

// --- The form's state ----------------------------------------------------------------------

// What a control shows now and the system objects that show it; its row stays in the form.
struct ControlState {
  std::string caption;
  float widthTwips = 0;
  bool visible = true;
  bool enabled = true;
  HWND hwnd = nullptr;
  HFONT hfont = nullptr;  // borrowed from the window's font list
  int percent = -1;       // a progress control's, as last told
  GdiObject<HBRUSH> backBrush;
  // Something the control shows changed since RepaintNow last painted it. A width that
  // rounds to the same pixels changes nothing: the bar is set after every report, but its
  // pixels change only a few hundred times in a whole transfer.
  bool changed = true;
};

bool IsDrawnCaption(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::CommandButton;
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK NamedLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK LoopFilterProc(int code, WPARAM wParam, LPARAM lParam);

// Fixed single border with a close box only.
constexpr DWORD kTopStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kTopExStyle = 0;

void RegisterClassOnce(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon,
                       HICON smallIcon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name;
  wc.hIcon = icon;
  wc.hIconSm = smallIcon;
  // Our frame and picture classes may be there already from another window; that is fine.
  ::RegisterClassExW(&wc);
}

// The size of the system's large or small icon at a dpi: the monitor's where the system tells
// it per dpi, else the system's own, which is then the only one a window has.
SIZE IconSizeAt(int dpi, bool small) {
  const int x = small ? SM_CXSMICON : SM_CXICON;
  const int y = small ? SM_CYSMICON : SM_CYICON;
  const auto forDpi = SystemLibrary::FindLoaded<decltype(&::GetSystemMetricsForDpi)>(
      L"user32.dll", "GetSystemMetricsForDpi");
  if (forDpi != nullptr && dpi > 0)
    return {forDpi(x, static_cast<UINT>(dpi)), forDpi(y, static_cast<UINT>(dpi))};
  return {::GetSystemMetrics(x), ::GetSystemMetrics(y)};
}

// An icon of one size from the executable's icon resource, destroyed with its owner. Not a
// shared one: the system would hand out the first size it loaded for every later size.
class OwnedIcon {
 public:
  OwnedIcon() = default;
  OwnedIcon(HINSTANCE instance, SIZE size)
      : icon_(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kUpdaterIconId),
                                              IMAGE_ICON, size.cx, size.cy, 0))) {}
  ~OwnedIcon() {
    if (icon_ != nullptr) ::DestroyIcon(icon_);
  }
  OwnedIcon(OwnedIcon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
  OwnedIcon& operator=(OwnedIcon&& other) noexcept {
    std::swap(icon_, other.icon_);
    return *this;
  }
  OwnedIcon(const OwnedIcon&) = delete;
  OwnedIcon& operator=(const OwnedIcon&) = delete;
  HICON get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

}  // namespace

struct Win32Window::Impl {
  Impl(const Form& layout, std::string_view programName);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ControlState& At(ControlId id) { return states[id.Index()]; }
  const ControlState& At(ControlId id) const { return states[id.Index()]; }
  // The control a child window's ID stands for; none for an ID of no control of ours.
  std::optional<ControlId> FromId(int id) const {
    const int index = id - kFirstControlId;
    if (index < 0 || static_cast<std::size_t>(index) >= states.size()) return std::nullopt;
    return form.Controls()[static_cast<std::size_t>(index)].id;
  }
  std::optional<ControlId> FromWindow(HWND child) const {
    const std::optional<ControlId> id =
        child != nullptr ? FromId(::GetDlgCtrlID(child)) : std::nullopt;
    return id && At(*id).hwnd == child ? id : std::nullopt;
  }

  void CreateTopLevel();
  void CreateControls();
  HWND CreateControl(const Control& c);
  void SpeakFor(const Control& c, HWND hwnd);
  HFONT FontFor(const Control& c);
  void StackByZOrder();
  SIZE OuterSizeAt(int atDpi) const {
    return OuterSize(
        {TwipsToPixels(form.ClientWidth(), atDpi), TwipsToPixels(form.ClientHeight(), atDpi)},
        kTopStyle, kTopExStyle, atDpi);
  }
  void LayOutAgain(int newDpi, const RECT* suggested);
  bool ScaledSize(int newDpi, SIZE* size) const;
  void LoadIconsAt(int atDpi);
  void FocusFirstButton();
  std::optional<ControlId> FocusedButton() const;
  void OnActivated(bool active);
  void TellPercent(ControlId id);
  LRESULT AnswerAccessibility(HWND control, WPARAM wParam, LPARAM lParam);
  PixelRect PlaceOf(ControlId id) const {
    const Control& c = form[id];
    return ToPixels(c.left, c.top, At(id).widthTwips, c.height, dpi);
  }

  // Message handling.
  // Handles everything queued; false when it met WM_QUIT, which it leaves in the queue.
  bool PumpPending() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Not ours to take: leave it for whichever loop owns the program's end.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      Dispatch(message);
    }
    return true;
  }
  void Dispatch(MSG& message) {
    // Tab and the space bar move between and press the buttons, as in a dialog.
    if (window != nullptr && ::IsDialogMessageW(window, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  void OnClicked(int id);
  LRESULT OnLabelColours(HDC dc, HWND label);
  void OnCloseRequested();
  void OnDestroyed();

  // Busy: the session stays, and modal loops run on the pump fiber.
  void BeginBusy(std::string_view reason);
  void EndBusy();
  bool OnPumpFiber() const { return pumping; }
  bool MakeFibers();
  void PumpOnFiber();
  // How a loop that waits on the pump fiber is brought back: a message it dispatches to us, or
  // a mouse move it shows the message filter.
  enum class Parked { No, ByMessage, ByMouseMove };
  void OnModalLoop(bool entering);
  void ResumeWork(Parked how);
  LRESULT InSystemLoop(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool FilterLoopMessage(const MSG& message);
  void WakeLoopByMouseMove();
  bool TakeWakeup(HWND hwnd, UINT message, LPARAM lParam);
  void LeaveModalLoops();
  void DropInputQueuedWhileFrozen();
  void KeepSystemAwake(bool awake);
  static void CALLBACK PumpFiberMain(void* self);
  void PaintFrame(HWND frame);
  void PaintPicture(HWND picture);

  Form form;
  std::vector<ControlState> states;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  std::wstring className;
  int dpi = AwareSystemDpi();  // first: the icon sizes below depend on it
  // The class carries the icons; both live as long as this window.
  OwnedIcon icon{instance, IconSizeAt(0, false)};
  OwnedIcon smallIcon{instance, IconSizeAt(0, true)};
  // The window's own at the dpi of its monitor, once that is not the system's.
  OwnedIcon iconAtDpi;
  OwnedIcon smallIconAtDpi;
  win32_access::Accessibility accessibility;
  HWND window = nullptr;
  HWND lastFocus = nullptr;  // the control that had the focus when the window was left
  bool closing = false;
  bool destroyNoticeSent = false;
  bool busy = false;
  WindowHandlers handlers;
  // The fibers of a busy window's pump, made the first time they are needed.
  void* workFiber = nullptr;  // the thread's own, which runs the work
  bool threadConverted = false;
  void* pumpFiber = nullptr;
  bool pumping = false;        // the pump fiber is the one running
  int modalLoops = 0;          // modal loops running on the pump fiber
  Parked parked = Parked::No;  // the pump fiber waits inside a modal loop for its next pass
  // The point of the mouse move posted to wake a loop that reads only the mouse, not read yet.
  std::optional<LPARAM> wakeupPosted;
  HHOOK loopFilter = nullptr;  // sees every message a system loop reads while busy
  // Nothing was passed since the window became busy: what the user did meanwhile, to a window
  // that did not respond, is dropped at the first pass.
  bool frozenSinceBusy = false;
  struct OwnedGdiFont {
    OwnedFont wanted;  // the font as the table asks for it
    GdiObject<HFONT> font;
  };
  std::vector<OwnedGdiFont> fonts;
};

Win32Window::Impl::Impl(const Form& layout, std::string_view programName)
    : form(layout), states(form.Controls().size()), className(WindowClassName(programName)) {
  for (const Control& c : form.Controls()) {
    ControlState& state = At(c.id);
    state.caption = c.caption;
    state.widthTwips = static_cast<float>(c.width);
    state.visible = c.look.visible;
    state.enabled = c.look.enabled;
  }

  // A program that waits without reading its messages (Zuzev while the device restarts) stays
  // as it is: no "Not Responding" copy with a close offer that would end the update halfway.
  ::DisableProcessWindowsGhosting();
  RegisterClassOnce(instance, className.c_str(), MainProc, icon.get(), smallIcon.get());
  RegisterClassOnce(instance, kFrameClass, FrameProc, nullptr, nullptr);
  RegisterClassOnce(instance, kPictureClass, PictureProc, nullptr, nullptr);

  CreateTopLevel();
  if (window != nullptr) {
    CreateControls();
    StackByZOrder();
  }
}

Win32Window::Impl::~Impl() {
  if (window != nullptr) {
    closing = true;  // a silent end: the handlers belong to an owner that is going away
    ::DestroyWindow(window);
  }
  LeaveModalLoops();
  if (busy) KeepSystemAwake(false);
  if (loopFilter != nullptr) ::UnhookWindowsHookEx(loopFilter);
  if (pumpFiber != nullptr) ::DeleteFiber(pumpFiber);
  if (threadConverted) ::ConvertFiberToThread();
  // Before the icons go: the next window of this program registers the class afresh.
  ::UnregisterClassW(className.c_str(), instance);
}

void Win32Window::Impl::CreateTopLevel() {
  const SIZE outer = OuterSizeAt(dpi);
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
  window = ::CreateWindowExW(kTopExStyle, className.c_str(), Utf8ToWide(form.Title()).c_str(),
                             kTopStyle, std::max(x, 0), std::max(y, 0), outer.cx, outer.cy, nullptr,
                             nullptr, instance, this);
  // Per monitor, the window takes the dpi of the monitor it opened on, which may not be the
  // system's: its size follows, about the same centre.
  const int opened = WindowDpi(window);
  if (opened <= 0 || opened == dpi) return;
  dpi = opened;
  LoadIconsAt(dpi);
  const SIZE scaled = OuterSizeAt(dpi);
  ::SetWindowPos(window, nullptr, std::max<LONG>(x + (outer.cx - scaled.cx) / 2, 0),
                 std::max<LONG>(y + (outer.cy - scaled.cy) / 2, 0), scaled.cx, scaled.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::Impl::CreateControls() {
  // Containers first, so every label finds its frame.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Control& c : form.Controls()) {
      if (c.parent.has_value() == (pass == 0)) continue;
      At(c.id).hwnd = CreateControl(c);
    }
  }
  for (const Control& c : form.Controls())
    if (c.look.showsProgress) TellPercent(c.id);
}

HWND Win32Window::Impl::CreateControl(const Control& c) {
  HWND parent = window;
  if (c.parent) {
    parent = At(*c.parent).hwnd;
    if (parent == nullptr) return nullptr;
  }
  ControlState& state = At(c.id);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  const wchar_t* windowClass = nullptr;
  std::wstring text = Utf8ToWide(state.caption);
  switch (c.kind) {
    case ControlKind::CommandButton:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case ControlKind::Label:
      windowClass = L"STATIC";
      // Device strings are shown as they are: an '&' is no mnemonic. One line, cut at the
      // label's end: a long string never shows half of a second line.
      style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
      break;
    case ControlKind::Frame:
      windowClass = kFrameClass;
      style |= WS_CLIPCHILDREN;
      exStyle |= WS_EX_CONTROLPARENT;
      break;
    case ControlKind::PictureBox:
      windowClass = kPictureClass;
      // A track in the default colours is sunken; a coloured box is a flat fill.
      if (!c.look.backColor) exStyle |= WS_EX_CLIENTEDGE;
      break;
  }
  if (state.visible) style |= WS_VISIBLE;
  if (!state.enabled) style |= WS_DISABLED;
  if (const std::optional<Rgb> colour = c.look.backColor)
    state.backBrush = GdiObject<HBRUSH>(::CreateSolidBrush(RGB(colour->r, colour->g, colour->b)));

  const auto id = static_cast<std::uintptr_t>(kFirstControlId + static_cast<int>(c.id.Index()));
  const PixelRect place = PlaceOf(c.id);
  HWND hwnd = ::CreateWindowExW(exStyle, windowClass, text.c_str(), style, place.left, place.top,
                                place.width, place.height, parent, reinterpret_cast<HMENU>(id),
                                instance, this);
  if (hwnd == nullptr) return nullptr;
  if (c.kind == ControlKind::Frame || c.kind == ControlKind::PictureBox)
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  state.hfont = FontFor(c);
  if (state.hfont != nullptr)
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state.hfont), FALSE);
  SpeakFor(c, hwnd);
  return hwnd;
}

// A named label answers for itself through a procedure of ours in front of the system's; our
// own picture class does in its procedure.
void Win32Window::Impl::SpeakFor(const Control& c, HWND hwnd) {
  if (c.accessibleName.empty()) return;
  if (c.kind == ControlKind::Label) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Kept with the label itself, which may outlive our state by a message or two.
    ::SetPropW(hwnd, kSystemProcProperty,
               reinterpret_cast<HANDLE>(::SetWindowLongPtrW(
                   hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NamedLabelProc))));
  }
}

LRESULT Win32Window::Impl::AnswerAccessibility(HWND control, WPARAM wParam, LPARAM lParam) {
  const std::optional<ControlId> id = FromWindow(control);
  if (!id || form[*id].accessibleName.empty()) return 0;
  const Control& c = form[*id];
  return accessibility.Answer(
      control, wParam, lParam, Utf8ToWide(c.accessibleName),
      c.look.showsProgress ? win32_access::Kind::Progress : win32_access::Kind::ReadOnlyText);
}

// The bar's width as a percentage of its width in the table; a reader hears each new one.
void Win32Window::Impl::TellPercent(ControlId id) {
  ControlState& state = At(id);
  const double full = form[id].width;
  const int percent =
      full > 0 ? static_cast<int>(std::lround(std::clamp(state.widthTwips / full, 0.0, 1.0) * 100))
               : 0;
  if (state.hwnd == nullptr || percent == state.percent) return;
  state.percent = percent;
  win32_access::SetPercent(state.hwnd, percent);
  ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, state.hwnd, OBJID_CLIENT, CHILDID_SELF);
}

// A new dpi (the window moved to another monitor, or the scale changed): every place, font
// and the client area again from the twips, the window where the system suggests.
void Win32Window::Impl::LayOutAgain(int newDpi, const RECT* suggested) {
  if (window == nullptr || newDpi <= 0) return;
  dpi = newDpi;
  std::vector<OwnedGdiFont> previous = std::move(fonts);
  fonts.clear();
  for (const Control& c : form.Controls()) {
    ControlState& state = At(c.id);
    if (state.hwnd == nullptr) continue;
    state.hfont = FontFor(c);
    if (state.hfont != nullptr)
      ::SendMessageW(state.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state.hfont), FALSE);
    const PixelRect place = PlaceOf(c.id);
    ::SetWindowPos(state.hwnd, nullptr, place.left, place.top, place.width, place.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LoadIconsAt(dpi);
  // The rect the system suggests, of the size WM_GETDPISCALEDSIZE told it: taken as it is, so
  // the window stays on the monitor the system moved it to. Where the system did not ask (before
  // Windows 10 1703) its size is corrected to the twips' below.
  SIZE outer = OuterSizeAt(dpi);
  RECT at{};
  ::GetWindowRect(window, &at);
  if (suggested != nullptr) {
    at = *suggested;
    outer = {at.right - at.left, at.bottom - at.top};
  }
  ::SetWindowPos(window, nullptr, at.left, at.top, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the system draws may keep another dpi's size than the one asked for: the
  // client area is what must hold the twips.
  RECT client{};
  ::GetClientRect(window, &client);
  outer.cx += TwipsToPixels(form.ClientWidth(), dpi) - client.right;
  outer.cy += TwipsToPixels(form.ClientHeight(), dpi) - client.bottom;
  if (client.right != TwipsToPixels(form.ClientWidth(), dpi) ||
      client.bottom != TwipsToPixels(form.ClientHeight(), dpi))
    ::SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  // The controls hold the new fonts now; the old ones may go.
  previous.clear();
}

// The outer size the window takes at a new dpi, asked before the system suggests a rect for it:
// the client area of the twips at that dpi, so the suggested rect needs no correction and the
// window does not bounce between two sizes at the edge of two monitors.
bool Win32Window::Impl::ScaledSize(int newDpi, SIZE* size) const {
  if (size == nullptr || newDpi <= 0) return false;
  *size = OuterSizeAt(newDpi);
  return true;
}

// The title bar's and the task switcher's icons drawn from the resource's own image for the
// dpi, not stretched from the system's size.
void Win32Window::Impl::LoadIconsAt(int atDpi) {
  if (window == nullptr) return;
  OwnedIcon large(instance, IconSizeAt(atDpi, false));
  OwnedIcon small(instance, IconSizeAt(atDpi, true));
  if (large.get() != nullptr)
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large.get()));
  if (small.get() != nullptr)
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  // The window holds the new ones now; the previous ones go.
  iconAtDpi = std::move(large);
  smallIconAtDpi = std::move(small);
}

// As in a dialog: the focus starts on the first button of the table that can take it.
void Win32Window::Impl::FocusFirstButton() {
  for (const Control& c : form.Controls()) {
    const ControlState& state = At(c.id);
    if (c.kind == ControlKind::CommandButton && state.hwnd != nullptr &&
        ::IsWindowVisible(state.hwnd) && ::IsWindowEnabled(state.hwnd)) {
      ::SetFocus(state.hwnd);
      return;
    }
  }
}

std::optional<ControlId> Win32Window::Impl::FocusedButton() const {
  const std::optional<ControlId> id = FromWindow(::GetFocus());
  if (!id || form[*id].kind != ControlKind::CommandButton) return std::nullopt;
  return id;
}

// The focus leaves with the window and comes back to where it was.
void Win32Window::Impl::OnActivated(bool active) {
  if (!active) {
    const HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(window, focus)) lastFocus = focus;
    return;
  }
  if (lastFocus != nullptr && ::IsWindow(lastFocus) && ::IsWindowEnabled(lastFocus) &&
      ::IsWindowVisible(lastFocus)) {
    ::SetFocus(lastFocus);
  } else {
    FocusFirstButton();
  }
}

HFONT Win32Window::Impl::FontFor(const Control& c) {
  if (!c.font) {
    if (!IsDrawnCaption(c.kind)) return nullptr;
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  }
  for (const auto& f : fonts)
    if (f.wanted == *c.font) return f.font.get();
  // Points to a character height in pixels at this dpi (negative: the glyphs, not the cell).
  const int height = -static_cast<int>(std::lround(c.font->points * dpi / 72.0));
  const std::wstring face = Utf8ToWide(c.font->name);
  HFONT font = ::CreateFontW(height, 0, 0, 0, c.font->bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                             FALSE, static_cast<DWORD>(std::clamp(c.font->charset, 0, 255)),
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  fonts.push_back({*c.font, GdiObject<HFONT>(font)});
  return font;
}

void Win32Window::Impl::StackByZOrder() {
  std::vector<const Control*> order;
  for (const Control& c : form.Controls())
    if (At(c.id).hwnd != nullptr) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
    return a->look.zOrder < b->look.zOrder;
  });
  // Each goes to the top in turn, so the highest zOrder ends in front.
  for (const Control* c : order)
    ::SetWindowPos(At(c->id).hwnd, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void Win32Window::Impl::OnClicked(int id) {
  const std::optional<ControlId> control = FromId(id);
  if (!control || closing || !handlers.click) return;
  // A copy, so a handler that replaces the handlers does not pull itself from under its feet.
  const auto click = handlers.click;
  click(*control);
}

LRESULT Win32Window::Impl::OnLabelColours(HDC dc, HWND label) {
  const std::optional<ControlId> id = FromWindow(label);
  const ControlLook look = id ? form[*id].look : ControlLook{};
  ::SetTextColor(dc, ::GetSysColor(look.foreColor == TextColor::WindowText ? COLOR_WINDOWTEXT
                                                                           : COLOR_BTNTEXT));
  if (look.transparent) {
    ::SetBkMode(dc, TRANSPARENT);
  } else {
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  }
  // The face brush is what lies behind every label, so a changed text leaves no trace.
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

void Win32Window::Impl::OnCloseRequested() {
  if (closing) return;
  closing = true;
  if (handlers.unload) {
    const auto unload = handlers.unload;
    unload();
  }
  if (window != nullptr) ::DestroyWindow(window);
}

void Win32Window::Impl::OnDestroyed() {
  closing = true;
  window = nullptr;
  lastFocus = nullptr;
  for (auto& state : states) state.hwnd = nullptr;
}

void Win32Window::Impl::BeginBusy(std::string_view reason) {
  busy = true;
  frozenSinceBusy = true;
  if (window != nullptr) ::ShutdownBlockReasonCreate(window, Utf8ToWide(reason).c_str());
  KeepSystemAwake(true);
  // The thread's own filter, for the loops of this window only.
  if (loopFilter == nullptr)
    loopFilter =
        ::SetWindowsHookExW(WH_MSGFILTER, &LoopFilterProc, nullptr, ::GetCurrentThreadId());
}

void Win32Window::Impl::EndBusy() {
  if (!busy) return;
  busy = false;
  frozenSinceBusy = false;
  if (window != nullptr) ::ShutdownBlockReasonDestroy(window);
  KeepSystemAwake(false);
  LeaveModalLoops();
  if (loopFilter != nullptr) ::UnhookWindowsHookEx(std::exchange(loopFilter, nullptr));
}

// Idle sleep waits while an update runs: a device left half written by a suspended machine
// stays in its bootloader. The display may still go dark; sleep the user asks for still comes.
void Win32Window::Impl::KeepSystemAwake(bool awake) {
  ::SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

// Clicks and keys that reached the window while it answered nothing (Zuzev's wait for the
// device) are what a user does to a window that seems hung: the close box clicked again and
// again. None of them runs once the window answers again; what the user does from then on
// works as always.
void Win32Window::Impl::DropInputQueuedWhileFrozen() {
  frozenSinceBusy = false;
  wakeupPosted.reset();  // goes with the rest of the window's mouse messages
  if (window == nullptr) return;
  struct Range {
    UINT first, last;
  };
  constexpr Range kInput[] = {{WM_KEYFIRST, WM_KEYLAST},
                              {WM_MOUSEFIRST, WM_MOUSELAST},
                              {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  std::vector<HWND> ours{window};
  for (const ControlState& state : states)
    if (state.hwnd != nullptr) ours.push_back(state.hwnd);
  MSG message{};
  for (HWND hwnd : ours)
    for (const Range range : kInput)
      while (::PeekMessageW(&message, hwnd, range.first, range.last, PM_REMOVE | PM_NOYIELD)) {
      }
  // A close asked for some other way while nothing responded (the taskbar's "Close window"
  // posts SC_CLOSE, Task Manager and other programs post WM_CLOSE) is as stale as a click.
  // Other system commands (a move, the system menu) go back in the queue as they came.
  while (::PeekMessageW(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE | PM_NOYIELD)) {
  }
  std::vector<MSG> commands;
  while (::PeekMessageW(&message, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE | PM_NOYIELD))
    if ((message.wParam & 0xFFF0) != SC_CLOSE) commands.push_back(message);
  for (const MSG& command : commands)
    ::PostMessageW(window, WM_SYSCOMMAND, command.wParam, command.lParam);
}

bool Win32Window::Impl::MakeFibers() {
  if (pumpFiber != nullptr) return true;
  if (::IsThreadAFiber()) {
    workFiber = CurrentFiber();
  } else {
    workFiber = ::ConvertThreadToFiber(nullptr);
    threadConverted = workFiber != nullptr;
  }
  if (workFiber != nullptr) pumpFiber = ::CreateFiber(0, &PumpFiberMain, this);
  return pumpFiber != nullptr;
}

void CALLBACK Win32Window::Impl::PumpFiberMain(void* self) {
  auto* impl = static_cast<Impl*>(self);
  for (;;) {
    impl->pumping = true;
    impl->PumpPending();
    impl->parked = Parked::No;
    impl->pumping = false;
    ::SwitchToFiber(impl->workFiber);
  }
}

// One pass over pending events on the pump fiber; returns when the pump has nothing left or a
// modal loop it runs hands control back.
void Win32Window::Impl::PumpOnFiber() {
  if (!MakeFibers()) {
    PumpPending();
    return;
  }
  // A loop with no input waiting comes back at once; one with input handles it first and
  // comes back with its timer, or right after it when the loop reads only the mouse (which
  // then must have mouse input waiting, or it would wait for the user).
  if (window != nullptr && parked == Parked::ByMessage &&
      HIWORD(::GetQueueStatus(QS_INPUT | QS_PAINT)) == 0)
    ::PostMessageW(window, kResumeMessage, 0, 0);
  if (window != nullptr && parked == Parked::ByMouseMove && HIWORD(::GetQueueStatus(QS_MOUSE)) == 0)
    WakeLoopByMouseMove();
  ::SwitchToFiber(pumpFiber);
}

void Win32Window::Impl::OnModalLoop(bool entering) {
  if (!OnPumpFiber()) return;  // a loop outside a busy pass keeps the classic behaviour
  modalLoops += entering ? 1 : -1;
  if (window == nullptr) return;
  if (modalLoops > 0) {
    ::SetTimer(window, kResumeTimer, USER_TIMER_MINIMUM, nullptr);
  } else {
    ::KillTimer(window, kResumeTimer);
  }
}

// A DefWindowProc call that may run a loop of the system's own until the user lets go.
LRESULT Win32Window::Impl::InSystemLoop(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!OnPumpFiber()) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  OnModalLoop(true);
  // A loop that reads only the mouse would otherwise wait for it to move before its first pass.
  WakeLoopByMouseMove();
  const LRESULT result = ::DefWindowProcW(hwnd, message, wParam, lParam);
  OnModalLoop(false);
  return result;
}

// Every message a system loop reads while busy; true when it is our wakeup, which the loop
// then skips.
bool Win32Window::Impl::FilterLoopMessage(const MSG& message) {
  const bool wakeup = TakeWakeup(message.hwnd, message.message, message.lParam);
  // Once nothing is busy any more, a loop still held runs to its end, as without a fiber.
  if (!busy || !OnPumpFiber() || modalLoops <= 0) return wakeup;
  if (wakeup) {
    ResumeWork(Parked::ByMouseMove);
    return true;
  }
  // Input the loop handles now; it comes back right after.
  WakeLoopByMouseMove();
  return false;
}

// A move to where the mouse was at the last message: a loop reading it, even unfiltered, sees
// the mouse stay where it is.
void Win32Window::Impl::WakeLoopByMouseMove() {
  if (window == nullptr || wakeupPosted) return;
  const DWORD at = ::GetMessagePos();
  POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  ::ScreenToClient(window, &point);
  const LPARAM where = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
  if (::PostMessageW(window, WM_MOUSEMOVE, 0, where)) wakeupPosted = where;
}

bool Win32Window::Impl::TakeWakeup(HWND hwnd, UINT message, LPARAM lParam) {
  if (!wakeupPosted || hwnd != window || message != WM_MOUSEMOVE || lParam != *wakeupPosted)
    return false;
  wakeupPosted.reset();
  return true;
}

void Win32Window::Impl::ResumeWork(Parked how) {
  if (!OnPumpFiber() || modalLoops <= 0) return;
  parked = how;
  pumping = false;
  ::SwitchToFiber(workFiber);
  pumping = true;
  parked = Parked::No;
}

// Lets a modal loop that waits on the pump fiber run to its end, once nothing is busy any more
// or the window is gone: as long as the user holds it, as without a fiber.
void Win32Window::Impl::LeaveModalLoops() {
  while (parked != Parked::No && !OnPumpFiber()) {
    // A loop whose window has gone ends at its next message.
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
    ::SwitchToFiber(pumpFiber);
  }
}

void Win32Window::Impl::PaintFrame(HWND frame) {
  const PaintScope paint(frame);
  RECT box{};
  ::GetClientRect(frame, &box);
  // The border runs through the middle of where a caption's line would stand.
  const std::optional<ControlId> id = FromWindow(frame);
  if (id && At(*id).hfont != nullptr) {
    const Selection font(paint.dc(), At(*id).hfont);
    TEXTMETRICW metrics{};
    if (::GetTextMetricsW(paint.dc(), &metrics)) box.top += metrics.tmHeight / 2;
  }
  ::DrawEdge(paint.dc(), &box, EDGE_ETCHED, BF_RECT);
}

void Win32Window::Impl::PaintPicture(HWND picture) {
  const PaintScope paint(picture);
  RECT area{};
  ::GetClientRect(picture, &area);
  const std::optional<ControlId> id = FromWindow(picture);
  HBRUSH brush = id && At(*id).backBrush.get() != nullptr ? At(*id).backBrush.get()
                                                          : ::GetSysColorBrush(COLOR_BTNFACE);
  ::FillRect(paint.dc(), &area, brush);
}

namespace {

Win32Window::Impl* StateOf(HWND window) {
  return reinterpret_cast<Win32Window::Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Win32Window::Impl* state = StateOf(window);
  if (state == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) state->OnClicked(LOWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      return state->OnLabelColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case DM_GETDEFID:
      // Enter presses the button that has the focus (IsDialogMessage asks for it).
      if (const std::optional<ControlId> button = state->FocusedButton())
        return MAKELRESULT(kFirstControlId + static_cast<int>(button->Index()), DC_HASDEFID);
      return 0;
    case WM_ACTIVATE:
      state->OnActivated(LOWORD(wParam) != WA_INACTIVE);
      if (LOWORD(wParam) != WA_INACTIVE) return 0;
      break;
    case WM_GETDPISCALEDSIZE:
      return state->ScaledSize(static_cast<int>(wParam), reinterpret_cast<SIZE*>(lParam)) ? TRUE
                                                                                          : FALSE;
    case WM_DPICHANGED:
      state->LayOutAgain(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      state->OnCloseRequested();
      return 0;
    case WM_QUERYENDSESSION:
      // No logoff, shutdown or restart for updates while an update runs; the block reason
      // says why. Ending the session is the user's to force.
      return state->busy ? FALSE : TRUE;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
      state->OnModalLoop(true);
      break;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
      state->OnModalLoop(false);
      break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_CONTEXTMENU:
    case WM_SYSCOMMAND:
      // A press on the close box, the caption or the system menu, a system command: each may
      // run a loop of the system's until the user lets go.
      return state->InSystemLoop(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
      // A wakeup that reached the window after its loop had ended.
      if (state->TakeWakeup(window, message, lParam)) return 0;
      break;
    case WM_TIMER:
      if (wParam != kResumeTimer) break;
      state->ResumeWork(Win32Window::Impl::Parked::ByMessage);
      return 0;
    case kResumeMessage:
      state->ResumeWork(Win32Window::Impl::Parked::ByMessage);
      return 0;
    case WM_DESTROY:
      // The reason goes with the window; said so, as when the run ends.
      if (state->busy) ::ShutdownBlockReasonDestroy(window);
      break;
    case WM_NCDESTROY:
      state->OnDestroyed();
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Window::Impl* state = StateOf(window);
  switch (message) {
    case WM_PAINT:
      if (state == nullptr) break;
      state->PaintFrame(window);
      return 0;
    case WM_SETFONT:
      return 0;  // the font lives in the window's state
    case WM_CTLCOLORSTATIC:
    case WM_COMMAND:
      // The frame only contains; the form decides.
      return ::SendMessageW(::GetParent(window), message, wParam, lParam);
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Window::Impl* state = StateOf(window);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole box
    case WM_PAINT:
      if (state == nullptr) break;
      state->PaintPicture(window);
      return 0;
    case WM_NCDESTROY:
      win32_access::ForgetPercent(window);
      break;
    case WM_GETOBJECT:
      if (state == nullptr) break;
      if (const LRESULT answer = state->AnswerAccessibility(window, wParam, lParam)) return answer;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The state of a window of ours, or of the top-level window of ours a control belongs to; null
// for any other window of the thread (a menu's, the system's).
Win32Window::Impl* OurStateOf(HWND hwnd) {
  const HWND top = hwnd != nullptr ? ::GetAncestor(hwnd, GA_ROOT) : nullptr;
  if (top == nullptr ||
      reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(top, GWLP_WNDPROC)) != &MainProc)
    return nullptr;
  return StateOf(top);
}

LRESULT CALLBACK LoopFilterProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && lParam != 0) {
    const MSG& message = *reinterpret_cast<const MSG*>(lParam);
    Win32Window::Impl* state = OurStateOf(message.hwnd);
    if (state != nullptr && state->FilterLoopMessage(message)) return TRUE;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK NamedLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto system = reinterpret_cast<WNDPROC>(::GetPropW(window, kSystemProcProperty));
  if (message == WM_GETOBJECT) {
    Win32Window::Impl* state = StateOf(window);
    if (state != nullptr)
      if (const LRESULT answer = state->AnswerAccessibility(window, wParam, lParam)) return answer;
  }
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
    ::RemovePropW(window, kSystemProcProperty);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  return system != nullptr ? ::CallWindowProcW(system, window, message, wParam, lParam)
                           : ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// --- ui::Window ------------------------------------------------------------------------------

Win32Window::Win32Window(const Form& form, std::string_view programName)
    : impl_(std::make_unique<Impl>(form, programName)) {}

Win32Window::~Win32Window() = default;

const Form& Win32Window::Layout() const { return impl_->form; }

void Win32Window::SetHandlers(WindowHandlers handlers) { impl_->handlers = std::move(handlers); }

void Win32Window::Show() {
  if (impl_->window == nullptr) return;
  ::ShowWindow(impl_->window, SW_SHOWNORMAL);
  ::UpdateWindow(impl_->window);
  if (!::IsChild(impl_->window, ::GetFocus())) impl_->FocusFirstButton();
}

void Win32Window::Close() {
  if (impl_->window == nullptr || impl_->closing) return;
  ::SendMessageW(impl_->window, WM_CLOSE, 0, 0);
}

bool Win32Window::IsOpen() const { return impl_->window != nullptr && !impl_->closing; }

void Win32Window::ProcessPendingEvents() {
  if (impl_->frozenSinceBusy) impl_->DropInputQueuedWhileFrozen();
  if (impl_->busy && !impl_->OnPumpFiber()) {
    impl_->PumpOnFiber();
  } else {
    impl_->PumpPending();
  }
}

void Win32Window::RunUntilClosed() {
  MSG message{};
  while (impl_->window != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0)
    impl_->Dispatch(message);
  if (impl_->destroyNoticeSent) return;
  impl_->destroyNoticeSent = true;
  if (impl_->handlers.destroy) {
    const auto destroy = impl_->handlers.destroy;
    destroy();
  }
}

void Win32Window::SetCaption(ControlId control, std::string_view text) {
  ControlState& c = impl_->At(control);
  c.caption = std::string(text);
  c.changed = true;
  if (c.hwnd != nullptr && IsDrawnCaption(impl_->form[control].kind))
    ::SetWindowTextW(c.hwnd, Utf8ToWide(c.caption).c_str());
}

std::string Win32Window::Caption(ControlId control) const { return impl_->At(control).caption; }

void Win32Window::SetEnabled(ControlId control, bool enabled) {
  ControlState& c = impl_->At(control);
  c.enabled = enabled;
  c.changed = true;
  if (c.hwnd != nullptr) ::EnableWindow(c.hwnd, enabled ? TRUE : FALSE);
}

bool Win32Window::IsEnabled(ControlId control) const { return impl_->At(control).enabled; }

void Win32Window::SetVisible(ControlId control, bool visible) {
  ControlState& c = impl_->At(control);
  c.visible = visible;
  c.changed = true;
  if (c.hwnd != nullptr) ::ShowWindow(c.hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32Window::IsVisible(ControlId control) const { return impl_->At(control).visible; }

float Win32Window::WidthTwips(ControlId control) const { return impl_->At(control).widthTwips; }

void Win32Window::SetWidthTwips(ControlId control, float twips) {
  ControlState& c = impl_->At(control);
  if (!std::isfinite(twips)) return;
  const int before = impl_->PlaceOf(control).width;
  c.widthTwips = twips;
  if (impl_->form[control].look.showsProgress) impl_->TellPercent(control);
  const PixelRect place = impl_->PlaceOf(control);
  if (c.hwnd == nullptr || place.width == before) return;
  ::SetWindowPos(c.hwnd, nullptr, 0, 0, place.width, place.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  c.changed = true;
}

void Win32Window::RepaintNow(ControlId control) {
  ControlState& c = impl_->At(control);
  if (c.hwnd == nullptr || !c.changed) return;
  c.changed = false;
  ::RedrawWindow(c.hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32Window::BeginBusy(std::string_view reason) { impl_->BeginBusy(reason); }

void Win32Window::EndBusy() { impl_->EndBusy(); }

void* Win32Window::NativeHandle() const { return impl_->window; }

int Win32Window::Dpi() const { return impl_->dpi; }

}  // namespace ui
