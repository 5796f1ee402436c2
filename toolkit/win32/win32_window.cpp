// The Win32 rendering of a ui::FormSpec.
//
// One top-level window of our own class holds the controls as child windows: standard BUTTON
// and STATIC controls for command buttons and labels, and two small classes of ours for
// frames (an etched border and a container for its labels) and picture boxes (a plain fill).
// Every window procedure finds its state through GWLP_USERDATA; nothing else is global.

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

#include "base/win32/wide_text.h"

namespace ui {
namespace {

constexpr wchar_t kFrameClass[] = L"UpdaterFrame";
constexpr wchar_t kPictureClass[] = L"UpdaterPicture";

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

// The screen's dpi as a dpi-aware program sees it. The manifest declares the program aware;
// this covers an executable without it.
int AwareScreenDpi() {
  ::SetProcessDPIAware();
  const ScreenDc screen;
  const int dpi = screen.get() != nullptr ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : 96;
}

// Twips (fractional widths included) to pixels, kept within what a window can be.
int Pixels(double twips, int dpi) {
  if (!std::isfinite(twips)) return 0;
  const double clamped = std::clamp(twips, -1.0e6, 1.0e6);
  return TwipsToPixels(clamped, dpi);
}

// --- The form's state ----------------------------------------------------------------------

struct Control {
  std::string name;
  ControlKind kind = ControlKind::Label;
  std::string caption;
  std::string parent;
  Twips left = 0, top = 0, height = 0;
  float widthTwips = 0;
  std::optional<Font> font;
  std::string fontName;  // owns the text the font's name views
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  TextColor foreColor = TextColor::Default;
  std::optional<Rgb> backColor;
  int zOrder = 0;

  HWND hwnd = nullptr;
  HFONT hfont = nullptr;  // borrowed from the window's font list
  GdiObject<HBRUSH> backBrush;
  // Something the control shows changed since RepaintNow last painted it. A width that
  // rounds to the same pixels changes nothing: the bar is set after every report, but its
  // pixels change only a few hundred times in a whole transfer.
  bool changed = true;
};

Control CopyOf(const ControlSpec& row) {
  Control c;
  c.name = std::string(row.name);
  c.kind = row.kind;
  c.caption = std::string(row.caption);
  c.parent = std::string(row.parent);
  c.left = row.left;
  c.top = row.top;
  c.height = row.height;
  c.widthTwips = static_cast<float>(row.width);
  c.font = row.font;
  if (c.font) {
    c.fontName = std::string(c.font->name);
    c.font->name = {};
  }
  c.visible = row.visible;
  c.enabled = row.enabled;
  c.transparent = row.transparent;
  c.foreColor = row.foreColor;
  c.backColor = row.backColor;
  c.zOrder = row.zOrder;
  return c;
}

bool IsDrawnCaption(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::CommandButton;
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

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

// An icon of one size from the executable's icon resource, destroyed with its owner. Not a
// shared one: the system would hand out the first size it loaded for every later size.
class OwnedIcon {
 public:
  OwnedIcon(HINSTANCE instance, int systemMetricX, int systemMetricY)
      : icon_(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kUpdaterIconId),
                                              IMAGE_ICON, ::GetSystemMetrics(systemMetricX),
                                              ::GetSystemMetrics(systemMetricY), 0))) {}
  ~OwnedIcon() {
    if (icon_ != nullptr) ::DestroyIcon(icon_);
  }
  OwnedIcon(const OwnedIcon&) = delete;
  OwnedIcon& operator=(const OwnedIcon&) = delete;
  HICON get() const { return icon_; }

 private:
  HICON icon_;
};

}  // namespace

struct Win32Window::Impl {
  Impl(const FormSpec& form, std::string_view programName);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Control* Find(std::string_view name) {
    for (auto& c : controls)
      if (c.name == name) return &c;
    return nullptr;
  }
  const Control* Find(std::string_view name) const {
    for (const auto& c : controls)
      if (c.name == name) return &c;
    return nullptr;
  }
  Control* FromId(int id) {
    const int index = id - kFirstControlId;
    if (index < 0 || static_cast<std::size_t>(index) >= controls.size()) return nullptr;
    return &controls[static_cast<std::size_t>(index)];
  }
  Control* FromWindow(HWND child) {
    Control* c = child != nullptr ? FromId(::GetDlgCtrlID(child)) : nullptr;
    return c != nullptr && c->hwnd == child ? c : nullptr;
  }

  void CreateTopLevel(const FormSpec& form);
  void CreateControls();
  HWND CreateControl(int index, Control& c);
  HFONT FontFor(const Control& c);
  void StackByZOrder();
  int ControlWidthPixels(const Control& c) const { return Pixels(c.widthTwips, dpi); }

  // Message handling.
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
  void PaintFrame(HWND frame);
  void PaintPicture(HWND picture);

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  std::wstring className;
  int dpi = AwareScreenDpi();  // first: the icon sizes below depend on it
  // The class carries the icons; both live as long as this window.
  OwnedIcon icon{instance, SM_CXICON, SM_CYICON};
  OwnedIcon smallIcon{instance, SM_CXSMICON, SM_CYSMICON};
  HWND window = nullptr;
  bool closing = false;
  bool destroyNoticeSent = false;
  WindowHandlers handlers;
  std::vector<Control> controls;
  struct OwnedFont {
    std::string name;
    double points;
    bool bold;
    int charset;
    GdiObject<HFONT> font;
  };
  std::vector<OwnedFont> fonts;
};

Win32Window::Impl::Impl(const FormSpec& form, std::string_view programName)
    : className(Utf8ToWide(programName) + L"FrmMain") {
  controls.reserve(form.controls.size());
  for (const auto& row : form.controls) controls.push_back(CopyOf(row));

  RegisterClassOnce(instance, className.c_str(), MainProc, icon.get(), smallIcon.get());
  RegisterClassOnce(instance, kFrameClass, FrameProc, nullptr, nullptr);
  RegisterClassOnce(instance, kPictureClass, PictureProc, nullptr, nullptr);

  CreateTopLevel(form);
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
  // Before the icons go: the next window of this program registers the class afresh.
  ::UnregisterClassW(className.c_str(), instance);
}

void Win32Window::Impl::CreateTopLevel(const FormSpec& form) {
  // Fixed single border with a close box only.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = 0;
  RECT frame{0, 0, Pixels(form.clientWidth, dpi), Pixels(form.clientHeight, dpi)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  window = ::CreateWindowExW(exStyle, className.c_str(), Utf8ToWide(form.title).c_str(), style,
                             std::max(x, 0), std::max(y, 0), width, height, nullptr, nullptr,
                             instance, this);
}

void Win32Window::Impl::CreateControls() {
  // Containers first, so every label finds its frame.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
      Control& c = controls[i];
      if (c.parent.empty() != (pass == 0)) continue;
      c.hwnd = CreateControl(static_cast<int>(i), c);
    }
  }
}

HWND Win32Window::Impl::CreateControl(int index, Control& c) {
  HWND parent = window;
  if (!c.parent.empty()) {
    const Control* container = Find(c.parent);
    if (container == nullptr || container->hwnd == nullptr) return nullptr;
    parent = container->hwnd;
  }
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  const wchar_t* windowClass = nullptr;
  std::wstring text = Utf8ToWide(c.caption);
  switch (c.kind) {
    case ControlKind::CommandButton:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case ControlKind::Label:
      windowClass = L"STATIC";
      // Device strings are shown as they are: an '&' is no mnemonic.
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::Frame:
      windowClass = kFrameClass;
      style |= WS_CLIPCHILDREN;
      exStyle |= WS_EX_CONTROLPARENT;
      text = Utf8ToWide(c.name);
      break;
    case ControlKind::PictureBox:
      windowClass = kPictureClass;
      // A track in the default colours is sunken; a coloured box is a flat fill.
      if (!c.backColor) exStyle |= WS_EX_CLIENTEDGE;
      text = Utf8ToWide(c.name);
      break;
  }
  if (c.visible) style |= WS_VISIBLE;
  if (!c.enabled) style |= WS_DISABLED;
  if (c.backColor)
    c.backBrush =
        GdiObject<HBRUSH>(::CreateSolidBrush(RGB(c.backColor->r, c.backColor->g, c.backColor->b)));

  const auto id = static_cast<std::uintptr_t>(kFirstControlId + index);
  HWND hwnd = ::CreateWindowExW(exStyle, windowClass, text.c_str(), style, Pixels(c.left, dpi),
                                Pixels(c.top, dpi), ControlWidthPixels(c), Pixels(c.height, dpi),
                                parent, reinterpret_cast<HMENU>(id), instance, this);
  if (hwnd == nullptr) return nullptr;
  if (c.kind == ControlKind::Frame || c.kind == ControlKind::PictureBox)
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  c.hfont = FontFor(c);
  if (c.hfont != nullptr)
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(c.hfont), FALSE);
  return hwnd;
}

HFONT Win32Window::Impl::FontFor(const Control& c) {
  if (!c.font) {
    if (!IsDrawnCaption(c.kind)) return nullptr;
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  }
  for (const auto& f : fonts)
    if (f.name == c.fontName && f.points == c.font->points && f.bold == c.font->bold &&
        f.charset == c.font->charset)
      return f.font.get();
  // Points to a character height in pixels at this dpi (negative: the glyphs, not the cell).
  const int height = -static_cast<int>(std::lround(c.font->points * dpi / 72.0));
  const std::wstring face = Utf8ToWide(c.fontName);
  HFONT font = ::CreateFontW(height, 0, 0, 0, c.font->bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                             FALSE, static_cast<DWORD>(std::clamp(c.font->charset, 0, 255)),
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  fonts.push_back(
      {c.fontName, c.font->points, c.font->bold, c.font->charset, GdiObject<HFONT>(font)});
  return font;
}

void Win32Window::Impl::StackByZOrder() {
  std::vector<const Control*> order;
  for (const auto& c : controls)
    if (c.hwnd != nullptr) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* b) { return a->zOrder < b->zOrder; });
  // Each goes to the top in turn, so the highest zOrder ends in front.
  for (const Control* c : order)
    ::SetWindowPos(c->hwnd, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void Win32Window::Impl::OnClicked(int id) {
  const Control* c = FromId(id);
  if (c == nullptr || closing || !handlers.click) return;
  // Copies, so a handler that replaces the handlers does not pull itself from under its feet.
  const auto click = handlers.click;
  const std::string name = c->name;
  click(name);
}

LRESULT Win32Window::Impl::OnLabelColours(HDC dc, HWND label) {
  const Control* c = FromWindow(label);
  const bool windowText = c != nullptr && c->foreColor == TextColor::WindowText;
  ::SetTextColor(dc, ::GetSysColor(windowText ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
  if (c != nullptr && c->transparent) {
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
  for (auto& c : controls) c.hwnd = nullptr;
}

void Win32Window::Impl::PaintFrame(HWND frame) {
  const PaintScope paint(frame);
  RECT box{};
  ::GetClientRect(frame, &box);
  // The border runs through the middle of where a caption's line would stand.
  const Control* c = FromWindow(frame);
  if (c != nullptr && c->hfont != nullptr) {
    const Selection font(paint.dc(), c->hfont);
    TEXTMETRICW metrics{};
    if (::GetTextMetricsW(paint.dc(), &metrics)) box.top += metrics.tmHeight / 2;
  }
  ::DrawEdge(paint.dc(), &box, EDGE_ETCHED, BF_RECT);
}

void Win32Window::Impl::PaintPicture(HWND picture) {
  const PaintScope paint(picture);
  RECT area{};
  ::GetClientRect(picture, &area);
  const Control* c = FromWindow(picture);
  HBRUSH brush = c != nullptr && c->backBrush.get() != nullptr ? c->backBrush.get()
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
    case WM_CLOSE:
      state->OnCloseRequested();
      return 0;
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
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// --- ui::Window ------------------------------------------------------------------------------

Win32Window::Win32Window(const FormSpec& form, std::string_view programName)
    : impl_(std::make_unique<Impl>(form, programName)) {}

Win32Window::~Win32Window() = default;

void Win32Window::SetHandlers(WindowHandlers handlers) { impl_->handlers = std::move(handlers); }

void Win32Window::Show() {
  if (impl_->window == nullptr) return;
  ::ShowWindow(impl_->window, SW_SHOWNORMAL);
  ::UpdateWindow(impl_->window);
}

void Win32Window::Close() {
  if (impl_->window == nullptr || impl_->closing) return;
  ::SendMessageW(impl_->window, WM_CLOSE, 0, 0);
}

bool Win32Window::IsOpen() const { return impl_->window != nullptr && !impl_->closing; }

void Win32Window::ProcessPendingEvents() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not ours to take: leave it for whichever loop owns the program's end.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    impl_->Dispatch(message);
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

void Win32Window::SetCaption(std::string_view control, std::string_view text) {
  Control* c = impl_->Find(control);
  if (c == nullptr) return;
  c->caption = std::string(text);
  c->changed = true;
  if (c->hwnd != nullptr && IsDrawnCaption(c->kind))
    ::SetWindowTextW(c->hwnd, Utf8ToWide(c->caption).c_str());
}

std::string Win32Window::Caption(std::string_view control) const {
  const Control* c = impl_->Find(control);
  return c != nullptr ? c->caption : std::string();
}

void Win32Window::SetEnabled(std::string_view control, bool enabled) {
  Control* c = impl_->Find(control);
  if (c == nullptr) return;
  c->enabled = enabled;
  c->changed = true;
  if (c->hwnd != nullptr) ::EnableWindow(c->hwnd, enabled ? TRUE : FALSE);
}

bool Win32Window::IsEnabled(std::string_view control) const {
  const Control* c = impl_->Find(control);
  return c != nullptr && c->enabled;
}

void Win32Window::SetVisible(std::string_view control, bool visible) {
  Control* c = impl_->Find(control);
  if (c == nullptr) return;
  c->visible = visible;
  c->changed = true;
  if (c->hwnd != nullptr) ::ShowWindow(c->hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32Window::IsVisible(std::string_view control) const {
  const Control* c = impl_->Find(control);
  return c != nullptr && c->visible;
}

float Win32Window::WidthTwips(std::string_view control) const {
  const Control* c = impl_->Find(control);
  return c != nullptr ? c->widthTwips : 0.0f;
}

void Win32Window::SetWidthTwips(std::string_view control, float twips) {
  Control* c = impl_->Find(control);
  if (c == nullptr || !std::isfinite(twips)) return;
  const int before = std::max(impl_->ControlWidthPixels(*c), 0);
  c->widthTwips = twips;
  const int width = std::max(impl_->ControlWidthPixels(*c), 0);
  if (c->hwnd == nullptr || width == before) return;
  ::SetWindowPos(c->hwnd, nullptr, 0, 0, width, Pixels(c->height, impl_->dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  c->changed = true;
}

void Win32Window::RepaintNow(std::string_view control) {
  Control* c = impl_->Find(control);
  if (c == nullptr || c->hwnd == nullptr || !c->changed) return;
  c->changed = false;
  ::RedrawWindow(c->hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void* Win32Window::NativeHandle() const { return impl_->window; }

int Win32Window::Dpi() const { return impl_->dpi; }

}  // namespace ui
