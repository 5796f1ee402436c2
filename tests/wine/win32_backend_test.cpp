// The Win32 backends on a real (Wine's) user32, gdi32, SetupAPI and hid.dll.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/platform/win32_hid_api.h"
#include "retrying_updater/frm_main.h"
#include "simulator/simulated_platform.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/temp_folder.h"
#include "toolkit/win32/win32_window.h"

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

namespace {

// --- HidApi ---------------------------------------------------------------------------------

constexpr hid::GUID kHidClass{
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr hid::DWORD kPresentInterfaces = 0x12;
constexpr hid::DWORD kReadWrite = hid::kGenericRead | hid::kGenericWrite;
constexpr hid::DWORD kShareBoth = hid::kFileShareRead | hid::kFileShareWrite;

// Each test runs both ways of keeping the loads to the system directory: the loader flag of
// current systems and the full path of older ones (system_library_test.cpp).
class Win32HidApi : public ::testing::TestWithParam<win32_library::SystemSearch> {};

// Library names that do not exist leave the interface with nothing to call, so what is checked is
// its own answer: zero for calls that report success as nonzero, the invalid handle value for a
// device set, and an error status from HidP_GetCaps. Each call is made with arguments shaped as in
// real use, so a crash on the way would show here too.
TEST_P(Win32HidApi, EveryCallFailsQuietlyWhenTheLibrariesAreMissing) {
  auto api = hid::MakeWin32HidApiFrom(L"no-such-hid.dll", L"no-such-setupapi.dll", GetParam());

  // The GUID starts with nonzero fields so that the comparison with an empty one proves the call
  // wrote to it. HidD_GetHidGuid returns nothing, which leaves a cleared GUID as the sign that it
  // failed.
  hid::GUID guid{1, 2, 3, {4}};
  api->HidD_GetHidGuid(&guid);
  EXPECT_EQ(guid, hid::GUID{});
  const hid::HDEVINFO set =
      api->SetupDiGetClassDevsA(&kHidClass, nullptr, nullptr, kPresentInterfaces);
  EXPECT_EQ(set, hid::InvalidDeviceInfoSet());
  hid::SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  EXPECT_EQ(api->SetupDiEnumDeviceInterfaces(set, nullptr, &kHidClass, 0, &data), 0);
  hid::DWORD needed = 77;
  EXPECT_EQ(api->SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr), 0);
  EXPECT_EQ(api->SetupDiDestroyDeviceInfoList(set), 0);

  hid::HIDD_ATTRIBUTES attributes{sizeof attributes, 0, 0, 0};
  EXPECT_EQ(api->HidD_GetAttributes(hid::InvalidHandle(), &attributes), 0);
  hid::PHIDP_PREPARSED_DATA preparsed = &attributes;
  EXPECT_EQ(api->HidD_GetPreparsedData(hid::InvalidHandle(), &preparsed), 0);
  hid::HIDP_CAPS caps{};
  EXPECT_EQ(api->HidP_GetCaps(nullptr, &caps), hid::kHidpStatusInvalidPreparsedData);
  EXPECT_EQ(api->HidD_FreePreparsedData(nullptr), 0);
  std::uint8_t report[65]{};
  EXPECT_EQ(api->HidD_SetFeature(hid::InvalidHandle(), report, sizeof report), 0);
  // The buffer is filled with 0xAB before three string queries share it. Comparing the whole
  // buffer once at the end shows that none of the three failed calls wrote a byte, not even a
  // terminator, so a caller must go by the return value and not by the buffer.
  std::vector<std::uint8_t> text(hid::kStringQueryBytes, 0xAB);
  EXPECT_EQ(
      api->HidD_GetManufacturerString(hid::InvalidHandle(), text.data(), hid::kStringQueryBytes),
      0);
  EXPECT_EQ(api->HidD_GetProductString(hid::InvalidHandle(), text.data(), hid::kStringQueryBytes),
            0);
  EXPECT_EQ(
      api->HidD_GetSerialNumberString(hid::InvalidHandle(), text.data(), hid::kStringQueryBytes),
      0);
  EXPECT_EQ(text, std::vector<std::uint8_t>(hid::kStringQueryBytes, 0xAB));
}

// The detail path of every HID interface present, read the two-call way the updaters use.
std::vector<std::string> InterfacePaths(hid::HidApi& api, const hid::GUID& guid) {
  std::vector<std::string> paths;
  // The set opened here is released at the end of the function, and the early return for the
  // invalid value is the one path with nothing to release. An empty vector therefore means either
  // that the set could not be opened or that no path was read.
  const hid::HDEVINFO set = api.SetupDiGetClassDevsA(&guid, nullptr, nullptr, kPresentInterfaces);
  if (set == hid::InvalidDeviceInfoSet()) return paths;
  // SetupAPI checks the size member before it fills the structure, so it has to be set before the
  // first enumeration. The same structure is filled again for the next index, and the loop ends at
  // the first index for which the call returns zero.
  hid::SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  for (hid::DWORD index = 0; api.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data);
       ++index) {
    // The first detail call gets no buffer and is expected to fail, and what counts is the size it
    // leaves in needed. That size includes the path's characters, so it has to be larger than the
    // fixed structure.
    hid::DWORD needed = 0;
    EXPECT_EQ(api.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr), 0);
    EXPECT_GT(needed, sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    std::vector<std::uint8_t> storage(needed + 8, 0);
    auto* detail = reinterpret_cast<hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // This is the size of the fixed structure, not of the buffer: SetupAPI rejects the call when
    // it holds the allocated length. The buffer's real length goes separately, as needed, and the
    // 8 spare bytes in storage are not announced to the call.
    detail->cbSize = sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (api.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr))
      paths.emplace_back(detail->DevicePath);
  }
  EXPECT_NE(api.SetupDiDestroyDeviceInfoList(set), 0);
  return paths;
}

// The real libraries are loaded through the same factory as in the test of missing ones, and the
// HID class GUID is asserted first because the listing depends on it. On a machine without HID
// interfaces the loop has no rounds and the test still passes; the printed count tells the two
// situations apart.
TEST_P(Win32HidApi, ListsOpensAndDescribesTheSystemsHidInterfaces) {
  auto api = hid::MakeWin32HidApiFrom(L"hid.dll", L"setupapi.dll", GetParam());
  hid::GUID guid{};
  api->HidD_GetHidGuid(&guid);
  ASSERT_EQ(guid, kHidClass);

  const auto paths = InterfacePaths(*api, guid);
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    hid::SECURITY_ATTRIBUTES security{sizeof security, nullptr, 1};
    const hid::HANDLE device = api->CreateFileA(path.c_str(), kReadWrite, kShareBoth, &security,
                                                hid::kOpenExisting, 0, nullptr);
    if (device == hid::InvalidHandle()) continue;  // another process may hold it exclusively
    hid::HIDD_ATTRIBUTES attributes{sizeof attributes, 0, 0, 0};
    EXPECT_NE(api->HidD_GetAttributes(device, &attributes), 0);
    EXPECT_NE(attributes.VendorID, 0);
    hid::PHIDP_PREPARSED_DATA preparsed = nullptr;
    // A device that gives no preparsed data is passed over without a failure. Where there is some,
    // it must be freed after HidP_GetCaps has read it and before the handle is closed, as the
    // block belongs to the caller.
    if (api->HidD_GetPreparsedData(device, &preparsed)) {
      hid::HIDP_CAPS caps{};
      EXPECT_EQ(api->HidP_GetCaps(preparsed, &caps), hid::kHidpStatusSuccess);
      EXPECT_NE(caps.UsagePage, 0);
      EXPECT_NE(api->HidD_FreePreparsedData(preparsed), 0);
    }
    EXPECT_NE(api->CloseHandle(device), 0);
  }
  std::printf("HID interfaces seen: %zu\n", paths.size());
}

INSTANTIATE_TEST_SUITE_P(SystemDirectory, Win32HidApi,
                         ::testing::Values(win32_library::SystemSearch::kLoaderFlag,
                                           win32_library::SystemSearch::kFullPath),
                         [](const auto& param) {
                           return param.param == win32_library::SystemSearch::kLoaderFlag
                                      ? "LoaderFlag"
                                      : "FullPath";
                         });

// --- The ANSI code page -----------------------------------------------------------------------

// A device's "Caf\xE9 \x80 \xFF" by the system's ANSI code page: read through it where it is a
// single-byte one, through Windows-1252 where it is double-byte or UTF-8.
struct CodePageCase {
  // The first member is the code page the system is said to have, the second the one AnsiCodePage
  // must report from Used(), and the third the UTF-8 text it must make of kDeviceCodes. A system
  // page of 932 with a used page of 1252 is the fallback at work.
  unsigned system;
  unsigned used;
  const char* utf8;
};
// The three bytes above 0x7F tell the code pages apart. 0xE9 becomes é under 1252 but й under
// 1251, while 1250 and 1252 agree on the first two and differ just on the last, so a wrong choice
// of page cannot give the expected text. Literals are concatenated below where a hex escape would
// otherwise swallow the letter after it.
constexpr const char* kDeviceCodes = "Caf\xE9 \x80 \xFF";
constexpr const char* kWestern = "Caf\xC3\xA9 \xE2\x82\xAC \xC3\xBF";  // é € ÿ
constexpr CodePageCase kCodePages[] = {
    {1252, 1252, kWestern},
    {1251, 1251, "Caf\xD0\xB9 \xD0\x82 \xD1\x8F"},      // й Ђ я
    {1250, 1250, "Caf\xC3\xA9 \xE2\x82\xAC \xCB\x99"},  // é € ˙
    {932, 1252, kWestern},
    {936, 1252, kWestern},
    {949, 1252, kWestern},
    {950, 1252, kWestern},
    {65001, 1252, kWestern},
};

// Each row names its system code page through the constructor, so the result does not depend on
// the machine the test runs on. Plain ASCII and the empty string must come through unchanged in
// each row, whether the page is used directly or replaced by 1252.
TEST(AnsiCodePage, ReadsThroughASingleByteSystemCodePageAndWindows1252Otherwise) {
  for (const CodePageCase& c : kCodePages) {
    SCOPED_TRACE(c.system);
    const device_link::AnsiCodePage codePage(c.system);
    EXPECT_EQ(codePage.Used(), c.used);
    EXPECT_EQ(codePage.ToUtf8(kDeviceCodes), c.utf8);
    EXPECT_EQ(codePage.ToUtf8(""), "");
    EXPECT_EQ(codePage.ToUtf8("Serial 0042"), "Serial 0042");
  }
}

// The system's own, as the programs take it. tests/wine/run-unit-suites.sh runs this under
// prefixes of several code pages and names the one it set in UPDATER_TEST_ACP.
TEST(AnsiCodePage, ReadsCodesThroughTheSystemsCodePage) {
  const device_link::AnsiCodePage codePage;
  // Without the variable the test accepts whatever code page the system has. With it, the number
  // is compared with GetACP first, so that a prefix that was set up wrongly is reported as such
  // and not as a wrong conversion.
  if (const char* set = std::getenv("UPDATER_TEST_ACP")) {
    EXPECT_EQ(::GetACP(), std::strtoul(set, nullptr, 10)) << "the prefix's ANSI code page";
  }
  const auto* c = std::find_if(std::begin(kCodePages), std::end(kCodePages),
                               [](const CodePageCase& k) { return k.system == ::GetACP(); });
  // This has to stop the test before c is read, because a code page that has no row in the table
  // leaves c pointing one past the last element.
  ASSERT_NE(c, std::end(kCodePages)) << "no expectation for code page " << ::GetACP();
  EXPECT_EQ(codePage.Used(), c->used);
  EXPECT_EQ(codePage.ToUtf8(kDeviceCodes), c->utf8);
  EXPECT_EQ(codePage.ToUtf8("Serial 0042"), "Serial 0042");
}

// --- The window -----------------------------------------------------------------------------

constexpr ui::Font kArial{"Arial", 9.75, false, 204};
constexpr ui::Font kSans{"MS Sans Serif", 9.75, false, 0};
constexpr ui::Font kSansBold{"MS Sans Serif", 9.75, true, 0};
using enum ui::ControlKind;
// clang-format off
constexpr std::array<ui::ControlRow, 7> kTestRows{{
  {"Frame1",   Frame,         "",                  120,    0, 5175, 1695, kArial,    "",       {.enabled = false}},
  {"Label4",   Label,         "Manufacturer",      120,  240, 1215,  285, kSans,     "Frame1", {}},
  {"lblManuf", Label,         "",                 1560,  240, 3540,  330, kSans,     "Frame1",
   {.transparent = true, .foreColor = ui::TextColor::WindowText}},
  {"Pic",      PictureBox,    "",                  180, 1800, 5055,   75, {},        "",
   {.backColor = ui::Rgb{128, 128, 255}, .zOrder = 1}},
  {"Picture1", PictureBox,    "",                  120, 1740, 5175,  195, {},        "",       {}},
  {"Command4", CommandButton, "Upgrade Firmware", 1500, 2040, 2415,  495, kSansBold, "",       {}},
  {"Command2", CommandButton, "2. Load Firmware",  120, 2700, 5175,  495, kSans,     "",       {.visible = false}},
}};
// clang-format on

ui::Form TestForm() { return ui::Form({"Firmware Update", 5415, 3285, kTestRows}); }

HWND Top(const ui::Win32Window& window) { return static_cast<HWND>(window.NativeHandle()); }

// A control's ID is kFirstControlId plus its row in the table, and GetDlgItem looks among direct
// children only. Row 5, Command4, is found at once; row 2, lblManuf, gives null under the top
// window and is then looked up inside row 0, the frame. A second frame at another row would not be
// searched.
HWND Child(const ui::Win32Window& window, int index) {
  HWND top = Top(window);
  HWND direct = ::GetDlgItem(top, ui::kFirstControlId + index);
  if (direct != nullptr) return direct;
  // Labels live inside their frame.
  return ::GetDlgItem(::GetDlgItem(top, ui::kFirstControlId), ui::kFirstControlId + index);
}

// GetWindowTextW cuts a text to fit the buffer, so at most 255 characters come back. A control
// without text, or a call that fails, gives the empty string, because the buffer starts empty.
std::wstring TextOf(HWND hwnd) {
  wchar_t text[256] = L"";
  ::GetWindowTextW(hwnd, text, 256);
  return text;
}

// A child's place in pixels within its parent's client area.
RECT PlaceOf(HWND child) {
  // GetWindowRect answers in screen coordinates. MapWindowPoints takes the rectangle as two
  // points, its top left and bottom right corners, and moves both into the parent's client area,
  // which is the space the table's left and top are given in. For a label that parent is the
  // frame, not the top window.
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so form has to stay above window, whose
  // constructor takes it. Each test gets a fresh pair, and the window goes before the form does.
  ui::Form form = TestForm();
  ui::Win32Window window{form, "WineTest"};
  int Px(double twips) const { return ui::TwipsToPixels(twips, window.Dpi()); }
};

// An icon drawn on white into a 32-bit picture of W x H, pixel by pixel.
std::vector<std::uint32_t> Drawn(HICON icon, int w, int h) {
  // The negative height below orders the rows from the top down, and 32 bits a pixel leave no
  // padding at the end of a row. The picture is therefore exactly w * h words in a row: 1024 of
  // them for 32 x 32.
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP picture = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(dc, picture);
  RECT all{0, 0, w, h};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::DrawIconEx(dc, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
  ::GdiFlush();
  // The bits belong to the bitmap, so they are copied out before it is deleted, and GDI may hold
  // drawing calls back, so the flush has to come before this read. The bitmap itself can be
  // deleted only after the old one is selected back into the device context.
  const auto* first = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(first, first + static_cast<std::ptrdiff_t>(w) * h);
  ::SelectObject(dc, old);
  ::DeleteObject(picture);
  ::DeleteDC(dc);
  return pixels;
}

// The picture of the executable's icon (resource 1) that the system takes for W x H, as it
// takes it: the group's entry LookupIconIdFromDirectoryEx picks, made into an icon.
HICON ResourcePicture(int w, int h) {
  HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC group = ::FindResourceW(self, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  if (group == nullptr) return nullptr;
  // A resource's memory is part of the loaded module and needs no release. The icon made from it
  // further down is different: it belongs to the caller, who must destroy it. A null result means
  // that the executable has no such group or entry.
  auto* directory = static_cast<PBYTE>(::LockResource(::LoadResource(self, group)));
  const int id = ::LookupIconIdFromDirectoryEx(directory, TRUE, w, h, LR_DEFAULTCOLOR);
  HRSRC entry = ::FindResourceW(self, MAKEINTRESOURCEW(id), RT_ICON);
  if (entry == nullptr) return nullptr;
  auto* bits = static_cast<PBYTE>(::LockResource(::LoadResource(self, entry)));
  return ::CreateIconFromResourceEx(bits, ::SizeofResource(self, entry), TRUE, 0x00030000, w, h,
                                    LR_DEFAULTCOLOR);
}

// The title bar and the task bar show the window class's icons: each must be the program's
// own picture for the size the system asks, not the system's stand-in (Wine draws its own
// when a program's icon cannot be read, a 16-bit-per-channel PNG for one).
TEST_F(Win32WindowTest, TitleBarShowsTheProgramsOwnIconAtBothSizes) {
  // These are indexes, not sizes: the first says which class icon to ask for, the other two which
  // system metrics hold its width and height. The pixel size is read from the system inside the
  // loop.
  struct Size {
    int which, cx, cy;
  };
  for (const Size size :
       {Size{GCLP_HICON, SM_CXICON, SM_CYICON}, Size{GCLP_HICONSM, SM_CXSMICON, SM_CYSMICON}}) {
    const int w = ::GetSystemMetrics(size.cx), h = ::GetSystemMetrics(size.cy);
    // This handle belongs to the window class and is left alone afterwards, while the expected
    // icon was created for the comparison and is destroyed at the end of the round.
    auto shown = reinterpret_cast<HICON>(::GetClassLongPtrW(Top(window), size.which));
    ASSERT_NE(shown, nullptr) << "no class icon of " << w << " x " << h;
    HICON expected = ResourcePicture(w, h);
    ASSERT_NE(expected, nullptr) << "the executable has no icon of " << w << " x " << h;
    const std::vector<std::uint32_t> pixels = Drawn(shown, w, h);
    EXPECT_EQ(pixels, Drawn(expected, w, h)) << w << " x " << h;
    EXPECT_NE(pixels, Drawn(::LoadIconW(nullptr, IDI_APPLICATION), w, h))
        << "the system's stand-in at " << w << " x " << h;
    // Two blank pictures would be equal to each other, so the comparison above is not enough. The
    // pixels are compared with a picture of the same size filled with their first pixel, which is
    // what an icon that drew nothing would leave on the white ground.
    EXPECT_NE(pixels, std::vector<std::uint32_t>(pixels.size(), pixels.front()))
        << "an empty picture at " << w << " x " << h;
    ::DestroyIcon(expected);
  }
}

TEST_F(Win32WindowTest, LaysOutTheTwipsTableAtTheScreensDpi) {
  HWND top = Top(window);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(TextOf(top), L"Firmware Update");
  RECT client{};
  ::GetClientRect(top, &client);
  EXPECT_EQ(client.right, Px(5415));
  EXPECT_EQ(client.bottom, Px(3285));

  for (std::size_t i = 0; i < form.Controls().size(); ++i) {
    const ui::Control& row = form.Controls()[i];
    SCOPED_TRACE(row.name);
    HWND child = Child(window, static_cast<int>(i));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(child), ui::kFirstControlId + static_cast<int>(i));
    // The place is relative to the direct parent, and so are the table's numbers. Width and height
    // are converted by themselves and not as the distance between converted edges. At 96 dpi a
    // pixel is 15 twips, so Label4 stands at 8, 16 in its frame and is 81 x 19 pixels.
    const RECT place = PlaceOf(child);
    EXPECT_EQ(place.left, Px(row.left));
    EXPECT_EQ(place.top, Px(row.top));
    EXPECT_EQ(place.right - place.left, Px(row.width));
    EXPECT_EQ(place.bottom - place.top, Px(row.height));
    EXPECT_EQ(::GetParent(child), !row.parent ? top : ::GetDlgItem(top, ui::kFirstControlId));
  }
  // Frames and picture boxes carry no text a screen reader would read out; a program outside
  // finds them by their control IDs.
  EXPECT_EQ(TextOf(Child(window, 0)), L"");
  EXPECT_EQ(TextOf(Child(window, 3)), L"");
  EXPECT_EQ(TextOf(Child(window, 5)), L"Upgrade Firmware");
}

TEST_F(Win32WindowTest, HasAFixedBorderACloseBoxOnlyAndOpensCentred) {
  HWND top = Top(window);
  const LONG_PTR style = ::GetWindowLongPtrW(top, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  RECT r{};
  ::GetWindowRect(top, &r);
  // The middle is worked out with whole-number division on both sides, so a window or screen of
  // odd size can be half a pixel off; the tolerance of 1 takes that up.
  EXPECT_NEAR((r.left + r.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  EXPECT_NE(::GetClassLongPtrW(top, GCLP_HICON), 0u);
  EXPECT_NE(::GetClassLongPtrW(top, GCLP_HICONSM), 0u);
}

TEST_F(Win32WindowTest, InitialStatesFollowTheTable) {
  // IsWindowVisible looks at a window's parents too. Before the top window is shown it would be
  // false for the visible buttons as well, and the check on the hidden one would prove nothing.
  window.Show();
  EXPECT_FALSE(::IsWindowEnabled(Child(window, 0)));  // the frame, and so its labels
  EXPECT_FALSE(window.IsEnabled(window.Layout().Id("Frame1")));
  EXPECT_FALSE(::IsWindowVisible(Child(window, 6)));
  EXPECT_FALSE(window.IsVisible(window.Layout().Id("Command2")));
  EXPECT_TRUE(::IsWindowVisible(Child(window, 5)));
  // The bar lies in front of its track.
  HWND bar = Child(window, 3);
  HWND track = Child(window, 4);
  bool barSeenFirst = false;
  // GetWindow walks the children from the front of the Z order to the back, so whichever of the
  // two comes first lies in front. The walk stops at the track: a bar that lies behind it is not
  // reached and the flag stays false.
  for (HWND w = ::GetWindow(Top(window), GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (w == bar) barSeenFirst = true;
    if (w == track) break;
  }
  EXPECT_TRUE(barSeenFirst);
}

TEST_F(Win32WindowTest, KeepsWidthsInTwipsAndDrawsThemInPixels) {
  EXPECT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 5055.0f);
  // 1263.75 twips are 84.25 pixels at 96 dpi, of which the window can show 84. Reading the exact
  // number back proves that it is stored apart from the window's size, since 84 pixels would
  // convert back to 1260. The value has an exact float form, which is why plain equality holds.
  window.SetWidthTwips(window.Layout().Id("Pic"), 1263.75f);
  EXPECT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 1263.75f);
  const RECT place = PlaceOf(Child(window, 3));
  EXPECT_EQ(place.right - place.left, Px(1263.75));
  window.SetWidthTwips(window.Layout().Id("Pic"), 0.0f);
  EXPECT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 0.0f);
  EXPECT_EQ(PlaceOf(Child(window, 3)).right, PlaceOf(Child(window, 3)).left);
  // A name the table does not hold fails where it is looked up, in every backend alike.
  EXPECT_THROW(window.Layout().Id("NoSuchControl"), std::invalid_argument);
}

TEST_F(Win32WindowTest, CaptionsAreUtf8OutsideAndWideInside) {
  window.SetCaption(window.Layout().Id("lblManuf"), "Ger\xC3\xA4tebau \xE2\x82\xAC");
  EXPECT_EQ(TextOf(Child(window, 2)), L"Ger\u00E4tebau \u20AC");
  EXPECT_EQ(window.Caption(window.Layout().Id("lblManuf")), "Ger\xC3\xA4tebau \xE2\x82\xAC");
  window.SetCaption(window.Layout().Id("Pic"), "ignored");  // a picture box shows no text
  EXPECT_EQ(TextOf(Child(window, 3)), L"");
}

TEST_F(Win32WindowTest, RepaintNowPutsTheBarColourOnScreen) {
  window.Show();
  window.ProcessPendingEvents();
  window.SetVisible(window.Layout().Id("Pic"), true);
  window.SetWidthTwips(window.Layout().Id("Pic"), 2000.0f);
  // No events are processed between this call and the reading of the pixel, so the colour can be
  // there only if RepaintNow painted the bar before it returned. A repaint left in the queue would
  // not be seen.
  window.RepaintNow(window.Layout().Id("Pic"));
  HWND bar = Child(window, 3);
  HDC dc = ::GetDC(bar);
  const COLORREF pixel = ::GetPixel(dc, 2, 2);
  ::ReleaseDC(bar, dc);
  EXPECT_EQ(pixel, RGB(128, 128, 255));
}

// Counts the WM_PAINT messages one window receives, and its width at the last one, by
// standing in front of its procedure for as long as it lives.
class PaintWatch {
 public:
  // The property has to be in place before the procedure is swapped, because Counting finds its
  // object through it and uses the pointer without a check from the first message on.
  explicit PaintWatch(HWND window) : window_(window) {
    ::SetPropW(window_, kProperty, this);
    original_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Counting)));
  }
  ~PaintWatch() {
    // A window that is already destroyed has no procedure to restore, and a property that points
    // to another watch means that this one no longer stands in front. In both cases the destructor
    // leaves the window as it is.
    if (!::IsWindow(window_) || ::GetPropW(window_, kProperty) != this) return;
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    ::RemovePropW(window_, kProperty);
  }
  // The window holds the address of this object, so a copy or a moved object would not be the one
  // that receives the counts.
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;
  int paints = 0;
  // The start value of -1 cannot be a real width, so it tells a bar that was not painted from one
  // painted at zero width.
  int lastPaintedWidth = -1;

 private:
  static constexpr wchar_t kProperty[] = L"PaintWatch";
  // The message is counted and then passed on unchanged. Passing it on is needed: the original
  // procedure does the painting and marks the area as valid, and without that Windows would send
  // WM_PAINT again and again.
  static LRESULT CALLBACK Counting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = static_cast<PaintWatch*>(::GetPropW(window, kProperty));
    if (message == WM_PAINT) {
      ++watch->paints;
      RECT client{};
      ::GetClientRect(window, &client);
      watch->lastPaintedWidth = client.right;
    }
    return ::CallWindowProcW(watch->original_, window, message, wParam, lParam);
  }
  HWND window_;
  WNDPROC original_ = nullptr;
};

// The colour the window surface holds at a point of a child window's client area.
COLORREF PixelOf(HWND child, int x, int y) {
  HDC dc = ::GetDC(child);
  const COLORREF pixel = ::GetPixel(dc, x, y);
  ::ReleaseDC(child, dc);
  return pixel;
}

TEST_F(Win32WindowTest, RepaintNowShowsANewPixelWidthAtOnceAndSkipsAnUnchangedOne) {
  // The widths and columns below are worked out for 15 twips a pixel. At another dpi 3005 twips
  // might well fall on another pixel than 3000 and the count of paints would be wrong, so the test
  // stops here.
  ASSERT_EQ(window.Dpi(), 96) << "the pixel widths hold at 96 dpi";
  window.Show();
  HWND bar = Child(window, 3);
  window.SetWidthTwips(window.Layout().Id("Pic"), 1500.0f);  // 100 px
  window.RepaintNow(window.Layout().Id("Pic"));
  window.ProcessPendingEvents();  // the track fills what the bar gave up
  // The watch starts after pending events have been handled, so paints left over from showing the
  // window and from the first width are not in its count.
  PaintWatch watch(bar);

  window.SetWidthTwips(window.Layout().Id("Pic"), 3000.0f);  // 200 px
  // At 200 pixels the columns run from 0 to 199, so 199 is the newest one. Before the repaint it
  // still shows what was there when the bar was 100 pixels wide.
  EXPECT_NE(PixelOf(bar, 199, 2), RGB(128, 128, 255)) << "the screen changes only when painted";
  window.RepaintNow(window.Layout().Id("Pic"));
  EXPECT_EQ(watch.paints, 1);
  EXPECT_EQ(PixelOf(bar, 199, 2), RGB(128, 128, 255));

  // The new width in twips is kept, as the read back below shows, but it comes to 200 pixels
  // again, so neither RepaintNow nor the event pass may cause a paint. This is what keeps a long
  // transfer from painting once for each record.
  window.SetWidthTwips(window.Layout().Id("Pic"), 3005.0f);  // 200.3 px: the same pixels
  window.RepaintNow(window.Layout().Id("Pic"));
  window.ProcessPendingEvents();
  EXPECT_EQ(watch.paints, 1);
  EXPECT_EQ(window.WidthTwips(window.Layout().Id("Pic")), 3005.0f);

  window.SetWidthTwips(window.Layout().Id("Pic"), 3015.0f);  // 201 px
  window.RepaintNow(window.Layout().Id("Pic"));
  EXPECT_EQ(watch.paints, 2);
  EXPECT_EQ(PixelOf(bar, 200, 2), RGB(128, 128, 255));
}

// The full bar is 5055 twips, or 337 pixels at 96 dpi. With 100 records it ends at 337 * 100 / 101
// = 333.7, drawn as 334, and each record moves it to a new pixel, which makes 100 paints. With
// 32766 records many share a pixel, so the paints stop at the 337 different widths.
struct TransferCase {
  std::size_t records;
  int barPaints;  // one per whole-pixel width the bar passes through
  int lastWidth;  // the bar ends at records / (records + 1) of its 337 px
};

void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.records << " records"; }

class BarPaintsTest : public ::testing::TestWithParam<TransferCase> {};

// Zuzev's "2. Load Firmware" streams the whole image in the real window to the simulated
// device.
TEST_P(BarPaintsTest, AWholeTransferPaintsTheBarOncePerPixelItGrows) {
  const TransferCase& c = GetParam();
  testing_support::TempFolder folder;
  // One record is 40 bytes of the image, and the device must count one data report for each. The
  // largest case is therefore a file of 32766 * 40 = 1310640 bytes.
  folder.WriteImage("Zuzev.bin", c.records * 40);
  auto owned = std::make_unique<ui::Win32Window>(zuzev::Layout(), "Zuzev");
  // The reference is taken before the window's ownership passes to the simulated platform below.
  // It stays good after the move because the window object itself does not change place, and it
  // may be used for as long as sim lives.
  ui::Win32Window& window = *owned;
  ASSERT_EQ(window.Dpi(), 96) << "the pixel widths hold at 96 dpi";
  sim::SimulatedPlatform sim(zuzev::Layout(), folder.Path(), std::move(owned));
  sim.Timeline().SetRecording(false);
  auto config = sim::ServedDeviceConfig(sim::Program::Zuzev);
  // The device starts in bootloader mode, so the transfer can begin without the step that switches
  // it over. Kept reports and the recorded timeline are turned off, as this test reads nothing but
  // the device's counter.
  config.startMode = sim::DeviceMode::Bootloader;
  config.keepReports = false;
  auto& device = sim.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
  zuzev::FrmMain form(sim.Get());
  form.Load();
  window.ProcessPendingEvents();
  const ui::ControlId bar = zuzev::Layout().Id("Pic");
  HWND barWindow = ::GetDlgItem(Top(window), ui::kFirstControlId + static_cast<int>(bar.Index()));
  ASSERT_NE(barWindow, nullptr);
  PaintWatch watch(barWindow);

  // The whole transfer runs inside this call, and the window is closed when it returns. The bar's
  // window is gone by then, but the counts live in the watch and can still be read.
  form.LoadFirmware();
  EXPECT_EQ(device.DataReportsReceived(), c.records);
  EXPECT_FALSE(window.IsOpen());
  EXPECT_EQ(watch.lastPaintedWidth, c.lastWidth);
  // The lower bound says that no pixel step was skipped on screen. The upper bound leaves room for
  // two paints that do not come from growth; painting for each record would break it in the case
  // of 32766 records.
  EXPECT_GE(watch.paints, c.barPaints);
  EXPECT_LE(watch.paints, c.barPaints + 2);
}

INSTANTIATE_TEST_SUITE_P(ImageSizes, BarPaintsTest,
                         ::testing::Values(TransferCase{100, 100, 334},     // 3.3 px a record
                                           TransferCase{336, 336, 336},     // just under 1 px
                                           TransferCase{32766, 337, 337}),  // the largest image
                         [](const auto& param) { return std::to_string(param.param.records); });

TEST_F(Win32WindowTest, ClicksReachTheHandlerByControlName) {
  std::vector<std::string> clicks;
  // The handlers are given in the order click, unload, destroy, and empty ones are allowed. The
  // click handler gets a ControlId, which is turned into the table's name here so that the result
  // can be compared as text.
  window.SetHandlers(
      {[&](ui::ControlId id) { clicks.emplace_back(window.Layout()[id].name); }, {}, {}});
  window.Show();
  ::SendMessageW(Child(window, 5), BM_CLICK, 0, 0);
  window.ProcessPendingEvents();
  EXPECT_EQ(clicks, std::vector<std::string>{"Command4"});
}

TEST_F(Win32WindowTest, CloseFromCodeRunsUnloadOnceThenDestroyAfterTheLoop) {
  std::vector<std::string> events;
  window.SetHandlers(
      {{}, [&] { events.emplace_back("unload"); }, [&] { events.emplace_back("destroy"); }});
  window.Show();
  EXPECT_TRUE(window.IsOpen());
  window.Close();
  // A second Close on a window that is already closed must not run unload again. The same holds
  // for the second RunUntilClosed below and destroy: on a closed window it returns instead of
  // waiting for messages.
  window.Close();
  EXPECT_FALSE(window.IsOpen());
  EXPECT_EQ(window.NativeHandle(), nullptr);
  window.RunUntilClosed();
  window.RunUntilClosed();
  EXPECT_EQ(events, (std::vector<std::string>{"unload", "destroy"}));
  // Setters and getters on a closed window are harmless and keep the last values.
  window.SetCaption(window.Layout().Id("Command4"), "Please wait...");
  EXPECT_EQ(window.Caption(window.Layout().Id("Command4")), "Please wait...");
}

TEST_F(Win32WindowTest, TheCloseBoxTakesTheSamePathAsCloseFromCode) {
  std::vector<std::string> events;
  window.SetHandlers(
      {{}, [&] { events.emplace_back("unload"); }, [&] { events.emplace_back("destroy"); }});
  window.Show();
  ::PostMessageW(Top(window), WM_SYSCOMMAND, SC_CLOSE, 0);
  // The close command was posted and not sent, so it is this loop that takes it from the queue.
  // The call returns because handling the command closes the window; were the command ignored, the
  // test would hang here.
  window.RunUntilClosed();
  EXPECT_FALSE(window.IsOpen());
  EXPECT_EQ(events, (std::vector<std::string>{"unload", "destroy"}));
}

TEST_F(Win32WindowTest, AHandlerMayCloseTheWindowWhileItRuns) {
  int unloads = 0;
  // It starts as true, so the check at the end fails also when the handler did not run at all. The
  // handler closes its own window and then pumps events while the click is still being handled, so
  // both calls must cope with a window that goes away beneath them.
  bool openAfterClose = true;
  window.SetHandlers({[&](ui::ControlId) {
                        window.Close();
                        window.ProcessPendingEvents();
                        openAfterClose = window.IsOpen();
                      },
                      [&] { ++unloads; },
                      {}});
  window.Show();
  ::PostMessageW(Child(window, 5), BM_CLICK, 0, 0);
  window.RunUntilClosed();
  EXPECT_FALSE(openAfterClose);
  EXPECT_EQ(unloads, 1);
}

// --- Both programs' windows: layout, keyboard, text, dpi and what a screen reader hears ------

class ProgramWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  static bool IsZuzev() { return std::string(GetParam()) == "Zuzev"; }
  const ui::Form& form = IsZuzev() ? zuzev::Layout() : orvex::Layout();
  ui::Win32Window window{form, GetParam()};
  // The path to a nested control is found from the outside in: the parent's window is resolved by
  // the same method first, then the child is looked up in it. A control without a parent ends the
  // recursion at the top window.
  HWND ChildOf(std::string_view name) const {
    const ui::Control& c = form[form.Id(name)];
    HWND parent = c.parent ? ChildOf(form[*c.parent].name) : Top(window);
    return ::GetDlgItem(parent, ui::kFirstControlId + static_cast<int>(c.id.Index()));
  }
  const char* UpgradeButton() const { return IsZuzev() ? "Command4" : "btnUpgradeFW"; }
};

// Every child at its twips converted at the window's dpi, by the one conversion.
void ExpectLaidOutAt(const ui::Win32Window& window, const ui::Form& form, int dpi) {
  // An assertion in this helper leaves the helper alone and not the test that called it, so a
  // missing control ends the check of the remaining ones while the caller goes on.
  RECT client{};
  ::GetClientRect(Top(window), &client);
  EXPECT_EQ(client.right, ui::TwipsToPixels(form.ClientWidth(), dpi));
  EXPECT_EQ(client.bottom, ui::TwipsToPixels(form.ClientHeight(), dpi));
  for (const ui::Control& c : form.Controls()) {
    SCOPED_TRACE(c.name);
    HWND parent = c.parent ? ::GetDlgItem(Top(window),
                                          ui::kFirstControlId + static_cast<int>(c.parent->Index()))
                           : Top(window);
    HWND child = ::GetDlgItem(parent, ui::kFirstControlId + static_cast<int>(c.id.Index()));
    ASSERT_NE(child, nullptr);
    const RECT place = PlaceOf(child);
    // The width is asked from the window and not taken from the table, because a test may have
    // changed the bar's width before. Left, top and height come from the table as they stand.
    const ui::PixelRect expected =
        ui::ToPixels(c.left, c.top, window.WidthTwips(c.id), c.height, dpi);
    EXPECT_EQ(place.left, expected.left);
    EXPECT_EQ(place.top, expected.top);
    EXPECT_EQ(place.right - place.left, expected.width);
    EXPECT_EQ(place.bottom - place.top, expected.height);
  }
}

TEST_P(ProgramWindowTest, EveryControlSitsAtItsTwipsWithThemedButtons) {
  window.Show();
  ExpectLaidOutAt(window, form, window.Dpi());
  // The buttons are Common Controls 6 ones (the manifest's dependency): only those know
  // BCM_GETIDEALSIZE.
  SIZE ideal{};
  EXPECT_TRUE(::SendMessageW(ChildOf(UpgradeButton()), BCM_GETIDEALSIZE, 0,
                             reinterpret_cast<LPARAM>(&ideal)));
  EXPECT_GT(ideal.cx, 0);
  EXPECT_NE(::GetModuleHandleW(L"comctl32.dll"), nullptr);
}

TEST_P(ProgramWindowTest, TheFocusStartsOnTheUpgradeButtonAndEnterPressesTheFocusedOne) {
  std::vector<std::string> clicks;
  window.SetHandlers({[&](ui::ControlId id) { clicks.emplace_back(form[id].name); }, {}, {}});
  window.Show();
  ::SetForegroundWindow(Top(window));
  window.ProcessPendingEvents();
  // Keys are posted straight to the window that has the focus, so this check comes first: with the
  // focus elsewhere the key presses below would test another control. ProcessPendingEvents has to
  // treat Enter and Tab as dialog keys for the clicks to come about.
  EXPECT_EQ(::GetFocus(), ChildOf(UpgradeButton()));
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
  window.ProcessPendingEvents();
  EXPECT_EQ(clicks, std::vector<std::string>{UpgradeButton()});
  // Tab goes to the next button that is shown; Enter presses that one.
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  window.ProcessPendingEvents();
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
  window.ProcessPendingEvents();
  const std::string second = IsZuzev() ? "Command2" : UpgradeButton();  // Orvex shows one
  EXPECT_EQ(clicks, (std::vector<std::string>{UpgradeButton(), second}));
}

// The darkest grey level in rows [from, to) of a child's client area as it is on screen.
int DarkestInRows(HWND child, int from, int to) {
  RECT client{};
  ::GetClientRect(child, &client);
  HDC dc = ::GetDC(child);
  // The weights 30, 59 and 11 add up to 100, so black gives 0 and white 255. The end row is
  // limited to the client area's height, and a range without rows returns 255, which reads as
  // nothing dark.
  int darkest = 255;
  for (int y = from; y < std::min<int>(to, client.bottom); ++y)
    for (int x = 0; x < client.right; ++x) {
      const COLORREF p = ::GetPixel(dc, x, y);
      darkest =
          std::min(darkest, (GetRValue(p) * 30 + GetGValue(p) * 59 + GetBValue(p) * 11) / 100);
    }
  ::ReleaseDC(child, dc);
  return darkest;
}

TEST_P(ProgramWindowTest, ALongValueShowsOneLineCutAtTheLabelsEnd) {
  window.Show();
  const std::string words =
      " Zuzev Devices International Manufacturing Company Limited of Somewhere";
  window.SetCaption(form.Id("lblProduct"), words);
  window.ProcessPendingEvents();
  HWND label = ChildOf("lblProduct");
  ::RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  TEXTMETRICW metrics{};
  HDC dc = ::GetDC(label);
  // A device context just obtained carries the system's default font, so the label's own is
  // selected before the measuring. The previous one has to be put back before the context is
  // released.
  HGDIOBJ previous =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(label, dc);
  RECT client{};
  ::GetClientRect(label, &client);
  ASSERT_LT(metrics.tmHeight, client.bottom) << "the label has room for part of a second line";
  // The two limits lie apart on purpose of the measure: below 100 some text is certainly drawn,
  // above 160 not even the faint edge of a letter is. The first check also guards the second,
  // which a label that drew nothing would pass.
  EXPECT_LT(DarkestInRows(label, 0, metrics.tmHeight), 100) << "the first line is drawn";
  EXPECT_GT(DarkestInRows(label, metrics.tmHeight, client.bottom), 160)
      << "nothing of a second line shows";
}

TEST_P(ProgramWindowTest, ANewDpiLaysTheWindowOutAgainFromItsTwips) {
  window.Show();
  const int start = window.Dpi();
  const ui::ControlId bar = form.Id("Pic");
  // The bar gets a width that differs from the table's, so a layout that went back to the table at
  // a new dpi would be caught.
  window.SetWidthTwips(bar, 1263.75f);
  auto fontHeight = [&] {
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(ChildOf("lblManuf"), WM_GETFONT, 0, 0)),
                 sizeof font, &font);
    return font.lfHeight;
  };
  // The list ends with the dpi the window started at, so the way back is tested as well as the way
  // up, and sizes worked out from earlier pixels would show their rounding.
  for (const int dpi : {144, 192, start}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    ::GetWindowRect(Top(window), &suggested);
    ::SendMessageW(Top(window), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window.Dpi(), dpi);
    ExpectLaidOutAt(window, form, dpi);
    EXPECT_EQ(window.WidthTwips(bar), 1263.75f) << "widths stay in twips";
    // A negative lfHeight gives the height of the characters without the leading, in pixels. A
    // point is 1/72 inch, so 9.75 points come to 13 at 96 dpi and 26 at 192; at 144 they come to
    // 19.5, which lround takes away from zero to 20.
    EXPECT_EQ(fontHeight(), -std::lround(9.75 * dpi / 72.0)) << "fonts at the new dpi";
    RECT now{};
    ::GetWindowRect(Top(window), &now);
    EXPECT_EQ(now.left, suggested.left);
    EXPECT_EQ(now.top, suggested.top);
  }
}

// What a screen reader asks a control for.
struct Heard {
  std::wstring name;
  std::wstring value;
  long role = 0;
};

// Reads a control through its IAccessible object, the interface assistive programs use. Without
// such an object the result is empty with role 0; a property that cannot be read leaves its own
// member at that default and the others are still asked.
Heard HearControl(HWND control) {
  Heard heard;
  IAccessible* object = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
      object == nullptr)
    return heard;
  // One accessible object can answer for itself and for simple children. The child ID
  // CHILDID_SELF, passed as a 32-bit integer, asks for the control itself.
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  if (object->get_accName(self, &text) == S_OK && text != nullptr) heard.name = text;
  ::SysFreeString(text);
  // The strings belong to the caller and are freed after copying; freeing null is allowed. The
  // pointer is cleared before it is used again, since a failed second call that wrote nothing
  // would otherwise leave the freed string to be freed twice.
  text = nullptr;
  if (object->get_accValue(self, &text) == S_OK && text != nullptr) heard.value = text;
  ::SysFreeString(text);
  VARIANT role{};
  if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) heard.role = role.lVal;
  object->Release();
  return heard;
}

// Each byte becomes one wide character, which is right for ASCII alone. That is enough for the
// control names of the tables, but not for captions in UTF-8.
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

TEST_P(ProgramWindowTest, AScreenReaderHearsWhatEachValueIsAndTheProgressAsAPercentage) {
  window.Show();
  // The captions begin with a space, and the values heard further down must come without it. The
  // name heard is the text of the label beside the value, so the two together read as in the
  // window.
  window.SetCaption(form.Id("lblManuf"), " Zuzev Devices");
  window.SetCaption(form.Id("lblVersion"), " 1.2");
  const struct {
    const char* control;
    const wchar_t* name;
  } values[] = {{"lblManuf", L"Manufacturer"},
                {"lblProduct", L"Product"},
                {"lblVersion", L"Version"},
                {"lblSerialNumber", L"Serial Number"}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.control);
    const Heard heard = HearControl(ChildOf(v.control));
    EXPECT_EQ(heard.name, v.name);
    EXPECT_EQ(heard.role, ROLE_SYSTEM_TEXT);
  }
  EXPECT_EQ(HearControl(ChildOf("lblManuf")).value, L"Zuzev Devices");
  EXPECT_EQ(HearControl(ChildOf("lblVersion")).value, L"1.2");

  const ui::ControlId bar = form.Id("Pic");
  const Heard full = HearControl(ChildOf("Pic"));
  EXPECT_EQ(full.role, ROLE_SYSTEM_PROGRESSBAR);
  EXPECT_EQ(full.name, L"Update progress");
  EXPECT_EQ(full.value, L"100%");
  window.SetWidthTwips(bar, 0.0f);
  EXPECT_EQ(HearControl(ChildOf("Pic")).value, L"0%");
  // The percentage follows the bar's width in twips out of its full 5055: 2123.1 of them must be
  // heard as 42%. No separate progress value is set, so a change of the width is all that a screen
  // reader learns from.
  window.SetWidthTwips(bar, 5055.0f * 0.42f);
  EXPECT_EQ(HearControl(ChildOf("Pic")).value, L"42%");

  // No control's name from the table is ever read out.
  for (const ui::Control& c : form.Controls()) {
    SCOPED_TRACE(c.name);
    const Heard heard = HearControl(ChildOf(c.name));
    for (const ui::Control& other : form.Controls()) {
      EXPECT_NE(heard.name, Wide(other.name));
      EXPECT_NE(TextOf(ChildOf(c.name)), Wide(other.name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramWindowTest,
                         ::testing::Values("Zuzev", "OrvexUpdate"));

// --- Busy: the session and the modal loops ----------------------------------------------------

TEST_F(Win32WindowTest, RefusesTheEndOfTheSessionOnlyWhileBusy) {
  window.Show();
  HWND top = Top(window);
  EXPECT_NE(::SendMessageW(top, WM_QUERYENDSESSION, 0, 0), 0) << "idle: the session may end";
  window.BeginBusy("A firmware update is in progress.");
  // Zero as the answer to WM_QUERYENDSESSION objects to the end of the session. It has to be the
  // same for a plain query and for a logoff, and it has to go back to nonzero as soon as EndBusy
  // has run.
  EXPECT_EQ(::SendMessageW(top, WM_QUERYENDSESSION, 0, 0), 0);
  EXPECT_EQ(::SendMessageW(top, WM_QUERYENDSESSION, 0, static_cast<LPARAM>(ENDSESSION_LOGOFF)), 0);
  window.ProcessPendingEvents();
  EXPECT_TRUE(window.IsOpen()) << "refusing is all it does";
  window.EndBusy();
  EXPECT_NE(::SendMessageW(top, WM_QUERYENDSESSION, 0, 0), 0);
}

// What the user did to the window while it answered nothing, at the busy span's first pass and
// at any pass after: the same keys and clicks, dropped in the first case only.
struct QueuedInput {
  const char* name;
  bool beforeFirstPass;
  int clicks;  // on the focused Upgrade Firmware button, by its space bar
  bool open;   // after the close box and Alt+F4 were posted as well
};

void PrintTo(const QueuedInput& c, std::ostream* out) { *out << c.name; }

class QueuedInputTest : public Win32WindowTest,
                        public ::testing::WithParamInterface<QueuedInput> {};

TEST_P(QueuedInputTest, InputQueuedWhileFrozenIsDroppedAtTheFirstPassOnly) {
  int clicks = 0;
  int unloads = 0;
  window.SetHandlers({[&](ui::ControlId) { ++clicks; }, [&] { ++unloads; }, {}});
  window.Show();
  HWND top = Top(window);
  HWND button = Child(window, 5);
  ::SetFocus(button);
  window.BeginBusy("A firmware update is in progress.");
  // In the second case this extra pass uses up the first one while the queue holds none of the
  // test's input. The same keys posted afterwards must then be acted on, though the window is
  // still busy.
  if (!GetParam().beforeFirstPass) window.ProcessPendingEvents();
  ::PostMessageW(button, WM_KEYDOWN, VK_SPACE, 0x00390001);
  ::PostMessageW(button, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001));
  // A click on the close box's release, and Alt+F4: each closes the window once handled. (The
  // close box's press would start the system's tracking, which waits for a real release.)
  ::PostMessageW(top, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
  window.ProcessPendingEvents();
  // The space bar is posted before Alt+F4 because the close would take the button away. When input
  // passes, that order gives one click and then one unload; when it is dropped, both counts stay
  // at zero and the window remains open.
  EXPECT_EQ(clicks, GetParam().clicks);
  EXPECT_EQ(window.IsOpen(), GetParam().open);
  EXPECT_EQ(unloads, GetParam().open ? 0 : 1);
  if (window.IsOpen()) {
    // A close asked for once events pass again closes as always.
    ::PostMessageW(top, WM_CLOSE, 0, 0);
    window.ProcessPendingEvents();
    EXPECT_FALSE(window.IsOpen());
  }
  // In the second case the window is already closed here, so EndBusy must also work after the
  // native window has gone.
  window.EndBusy();
}

INSTANTIATE_TEST_SUITE_P(Frozen, QueuedInputTest,
                         ::testing::Values(QueuedInput{"QueuedBeforeTheFirstPass", true, 0, true},
                                           QueuedInput{"QueuedAfterTheFirstPass", false, 1, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Win32WindowTest, AQueuedClickOnTheCloseBoxIsDroppedToo) {
  int unloads = 0;
  window.SetHandlers({{}, [&] { ++unloads; }, {}});
  window.Show();
  HWND top = Top(window);
  window.BeginBusy("A firmware update is in progress.");
  RECT frame{};
  ::GetWindowRect(top, &frame);
  // Mouse messages for the frame carry screen coordinates, so the point is taken from the window's
  // rectangle: 10 pixels in from its top right corner, where the close box is.
  const LPARAM corner = MAKELPARAM(frame.right - 10, frame.top + 10);
  ::PostMessageW(top, WM_NCLBUTTONDOWN, HTCLOSE, corner);
  ::PostMessageW(top, WM_NCLBUTTONUP, HTCLOSE, corner);
  ::PostMessageW(top, WM_LBUTTONUP, 0, 0);
  window.ProcessPendingEvents();
  MSG left{};
  // An open window alone would not prove that the click was dropped, as it could still be waiting
  // in the queue. These two looks, which remove nothing, cover the frame's and the client area's
  // mouse messages for the windows of this thread.
  EXPECT_FALSE(::PeekMessageW(&left, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_NOREMOVE));
  EXPECT_FALSE(::PeekMessageW(&left, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
  EXPECT_TRUE(window.IsOpen());
  EXPECT_EQ(unloads, 0);
  window.EndBusy();
}

TEST_F(Win32WindowTest, ACloseRequestedWhileFrozenIsDroppedAndOneAfterwardsCloses) {
  int unloads = 0;
  window.SetHandlers({{}, [&] { ++unloads; }, {}});
  window.Show();
  HWND top = Top(window);
  window.BeginBusy("A firmware update is in progress.");
  ::PostMessageW(top, WM_CLOSE, 0, 0);              // Task Manager, another program
  ::PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);  // the taskbar's "Close window"
  window.ProcessPendingEvents();
  EXPECT_TRUE(window.IsOpen());
  EXPECT_EQ(unloads, 0);
  ::PostMessageW(top, WM_CLOSE, 0, 0);
  window.ProcessPendingEvents();
  EXPECT_FALSE(window.IsOpen()) << "once events pass again, a close works as before";
  EXPECT_EQ(unloads, 1);
  window.EndBusy();
}

// What the system asks before it moves the window to a monitor of another dpi, and what it then
// suggests: the window takes the suggested rect as it is, with its icons drawn for the new dpi.
TEST_F(Win32WindowTest, ANewDpiTakesTheSizeTheWindowAskedForAndIconsOfThatDpi) {
  window.Show();
  HWND top = Top(window);
  const int start = window.Dpi();
  for (const int dpi : {144, 192, start}) {
    SCOPED_TRACE(dpi);
    // The size starts as 1 x 1, so a window that answers yes without filling it in fails the
    // comparison below.
    SIZE asked{1, 1};
    ASSERT_TRUE(::SendMessageW(top, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(dpi),
                               reinterpret_cast<LPARAM>(&asked)));
    // The rectangle starts as the client area at the origin and is grown outwards by the frame, so
    // its left and top end up at or below zero. The outer size is therefore the difference of the
    // edges, not right and bottom.
    RECT wanted{0, 0, ui::TwipsToPixels(form.ClientWidth(), dpi),
                ui::TwipsToPixels(form.ClientHeight(), dpi)};
    ::AdjustWindowRectExForDpi(&wanted, static_cast<DWORD>(::GetWindowLongPtrW(top, GWL_STYLE)),
                               FALSE, 0, static_cast<UINT>(dpi));
    EXPECT_EQ(asked.cx, wanted.right - wanted.left) << "the twips' client area at that dpi";
    EXPECT_EQ(asked.cy, wanted.bottom - wanted.top);
    RECT suggested{40, 30, 40 + asked.cx, 30 + asked.cy};
    ::SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    ::GetWindowRect(top, &now);
    RECT client{};
    ::GetClientRect(top, &client);
    EXPECT_EQ(client.right, ui::TwipsToPixels(form.ClientWidth(), dpi));
    EXPECT_EQ(client.bottom, ui::TwipsToPixels(form.ClientHeight(), dpi));
    EXPECT_EQ(now.left, suggested.left);
    EXPECT_EQ(now.top, suggested.top);
    // Where the system draws the frame at the new dpi (Windows 10 1703 on; Wine keeps its own),
    // the suggested rect holds the client area already and is taken as it is.
    const bool frameFollowsDpi =
        now.bottom - now.top - client.bottom == wanted.bottom - wanted.top - client.bottom;
    if (frameFollowsDpi) {
      EXPECT_TRUE(::EqualRect(&now, &suggested));
    }
    for (const WPARAM which : {WPARAM{ICON_BIG}, WPARAM{ICON_SMALL}}) {
      const auto icon = reinterpret_cast<HICON>(::SendMessageW(top, WM_GETICON, which, 0));
      ASSERT_NE(icon, nullptr);
      // GetIconInfo makes new bitmaps that the caller has to delete, or each round would leak
      // them. The icon itself came from WM_GETICON and stays the window's. A black and white icon
      // has no colour bitmap, so its mask is measured instead.
      ICONINFO info{};
      ASSERT_TRUE(::GetIconInfo(icon, &info));
      BITMAP bits{};
      ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
      if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
      if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
      EXPECT_EQ(bits.bmWidth, ::GetSystemMetricsForDpi(which == ICON_BIG ? SM_CXICON : SM_CXSMICON,
                                                       static_cast<UINT>(dpi)))
          << (which == ICON_BIG ? "the large icon" : "the small icon");
    }
  }
}

// A property a control of ours was given goes with it: none is left when its window is gone.
// The bar's own procedure runs first; this one counts what is left after it.
struct PropertiesLeft {
  static inline WNDPROC original = nullptr;
  // -1 means that the final message has not been seen, 0 that it came and found no property.
  // Without the difference a bar that was not destroyed would pass. The members are static because
  // window procedures get no object, so they serve one watched window at a time.
  static inline int left = -1;
  static BOOL CALLBACK Count(HWND, LPCWSTR, HANDLE) {
    ++left;
    return TRUE;
  }
  static LRESULT CALLBACK Watching(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The order matters: the bar's own procedure gets WM_NCDESTROY first and has its chance to
    // remove what it set, and the count follows while the handle can still be asked for its
    // properties.
    const LRESULT result = ::CallWindowProcW(original, hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      left = 0;
      ::EnumPropsW(hwnd, &Count);
    }
    return result;
  }
};

TEST_P(ProgramWindowTest, NoPropertyOutlivesTheBar) {
  HWND bar = ChildOf("Pic");
  ASSERT_NE(::GetPropW(bar, L"UpdaterPercent"), nullptr) << "the bar tells its percentage";
  PropertiesLeft::left = -1;
  PropertiesLeft::original = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PropertiesLeft::Watching)));
  window.Close();
  EXPECT_EQ(PropertiesLeft::left, 0);
}

// A modal loop of the window, started by a system command, during Zuzev's whole transfer in
// the real window: it watches the top-level window for the loop's start and end, and once
// enough reports went out inside it, ends it as a user would: Escape for a move, and for a
// menu what Escape comes to (a posted key is not what a menu reads).
class ModalLoopWatch {
 public:
  ModalLoopWatch(HWND window, const sim::UpdatableDevice& device, std::size_t reportsInside)
      : window_(window), device_(device), reportsInside_(reportsInside) {
    ::SetPropW(window_, kProperty, this);
    original_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watching)));
  }
  ~ModalLoopWatch() {
    // When the transfer closes the window the watch has already been taken off in Watching, and
    // nothing is left to do. The rest is for a test that ends early with the window still open.
    if (!::IsWindow(window_)) return;
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    ::RemovePropW(window_, kProperty);
  }
  ModalLoopWatch(const ModalLoopWatch&) = delete;
  ModalLoopWatch& operator=(const ModalLoopWatch&) = delete;

  int entered = 0;
  int left = 0;
  std::size_t reportsAtEntry = 0;
  std::size_t reportsAtExit = 0;
  bool endKeySent = false;

 private:
  static constexpr wchar_t kProperty[] = L"ModalLoopWatch";
  static LRESULT CALLBACK Watching(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = static_cast<ModalLoopWatch*>(::GetPropW(window, kProperty));
    // A move starts with WM_ENTERSIZEMOVE and a menu with WM_ENTERMENULOOP. Which of them came is
    // remembered, since the two loops have to be ended in different ways, and the report count at
    // entry is the base for counting those sent inside.
    if (message == WM_ENTERSIZEMOVE || message == WM_ENTERMENULOOP) {
      watch->menu = message == WM_ENTERMENULOOP;
      ++watch->entered;
      watch->reportsAtEntry = watch->device_.DataReportsReceived();
    }
    if (message == WM_EXITSIZEMOVE || message == WM_EXITMENULOOP) {
      ++watch->left;
      watch->reportsAtExit = watch->device_.DataReportsReceived();
    }
    // The count is looked at whenever a message reaches the window, so the loop can end a little
    // later than the exact number. If it began after 5 reports and 40 are wanted inside, the first
    // message at 45 or more ends it, once, because the flag is set before anything is sent.
    if (watch->entered > watch->left && !watch->endKeySent &&
        watch->device_.DataReportsReceived() >= watch->reportsAtEntry + watch->reportsInside_) {
      watch->endKeySent = true;
      if (watch->menu) {
        ::EndMenu();
      } else {
        ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
      }
    }
    // The original procedure is read before the watch detaches itself, as it is still needed for
    // this last message. Restoring it and removing the property at WM_NCDESTROY leaves the window
    // without a pointer to the watch.
    const WNDPROC original = watch->original_;
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
      ::RemovePropW(window, kProperty);
    }
    return ::CallWindowProcW(original, window, message, wParam, lParam);
  }
  HWND window_;
  const sim::UpdatableDevice& device_;
  std::size_t reportsInside_;
  bool menu = false;
  WNDPROC original_ = nullptr;
};

struct ModalLoopCase {
  const char* name;
  WPARAM command;  // the system command that starts the loop
  // For SC_KEYMENU this is the key pressed together with Alt, so a space opens the window's own
  // menu; the move takes no such value.
  LPARAM parameter;
};

void PrintTo(const ModalLoopCase& c, std::ostream* out) { *out << c.name; }

class ModalLoopTest : public ::testing::TestWithParam<ModalLoopCase> {};

// Should the loop hold the stream, a guard ends it after a few seconds and the test fails on
// the reports counted inside it.
VOID CALLBACK EndLoopAfterAWhile(HWND, UINT, UINT_PTR, DWORD) {
  ::EndMenu();
  ::PostMessageW(::GetActiveWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST_P(ModalLoopTest, ReportsKeepGoingOutWhileTheLoopRuns) {
  constexpr std::size_t kRecords = 300;
  constexpr std::size_t kInside = 40;
  testing_support::TempFolder folder;
  folder.WriteImage("Zuzev.bin", kRecords * 40);
  auto owned = std::make_unique<ui::Win32Window>(zuzev::Layout(), "Zuzev");
  ui::Win32Window& window = *owned;
  sim::SimulatedPlatform sim(zuzev::Layout(), folder.Path(), std::move(owned));
  sim.Timeline().SetRecording(false);
  auto config = sim::ServedDeviceConfig(sim::Program::Zuzev);
  config.startMode = sim::DeviceMode::Bootloader;
  config.keepReports = false;
  auto& device = sim.Hid().Add(std::make_shared<sim::UpdatableDevice>(config));
  zuzev::FrmMain form(sim.Get());
  form.Load();
  window.ProcessPendingEvents();
  HWND top = Top(window);
  ::SetForegroundWindow(top);
  // Declared after the simulator and the form, the watch is destroyed before them, so its
  // reference to the device stays good throughout.
  ModalLoopWatch watch(top, device, kInside);
  // A timer without a window has its callback run by whatever loop dispatches messages, the modal
  // one included, so it fires even when control does not return to the transfer. After 5 seconds
  // it ends the loop, which keeps a failing test from hanging.
  const UINT_PTR guard = ::SetTimer(nullptr, 0, 5000, &EndLoopAfterAWhile);

  // Waits in the queue for the transfer's first pass over pending events.
  ::PostMessageW(top, WM_SYSCOMMAND, GetParam().command, GetParam().parameter);
  // The posted command starts the modal loop inside one of the transfer's own event passes. This
  // call cannot go on until that loop ends, so the reports counted in between must have been sent
  // from within it.
  form.LoadFirmware();
  ::KillTimer(nullptr, guard);

  EXPECT_EQ(watch.entered, 1);
  EXPECT_EQ(watch.left, 1);
  // The flag is set only when the wanted number of reports went out inside the loop. A loop that
  // the guard timer had to end is also entered and left once, so the two counts above would not
  // tell the difference.
  EXPECT_TRUE(watch.endKeySent) << "the stream stood still while the loop ran";
  EXPECT_GE(watch.reportsAtExit, watch.reportsAtEntry + kInside);
  // Sending from inside the loop and from the transfer must not overlap: a record sent twice would
  // raise this count above 300 and a lost one would lower it.
  EXPECT_EQ(device.DataReportsReceived(), kRecords) << "the whole image, once";
  EXPECT_FALSE(window.IsOpen()) << "the single pass closes its window at the end";
}

INSTANTIATE_TEST_SUITE_P(Loops, ModalLoopTest,
                         ::testing::Values(ModalLoopCase{"Move", SC_MOVE, 0},
                                           ModalLoopCase{"SystemMenu", SC_KEYMENU, VK_SPACE}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
