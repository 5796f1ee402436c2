// The Windows backend of hid::HidApi: SetupAPI and hid.dll, loaded from the system directory
// only, and the system's ANSI code page for device strings.
#pragma once

#include <memory>

#include "base/win32/system_search.h"
#include "device_link/code_page.h"
#include "device_link/hid_api.h"

namespace hid {

// hid.dll and setupapi.dll from the system directory, the way this system supports. When
// either library or one of its functions is missing, the calls that need it fail and no
// device is ever found.
std::unique_ptr<HidApi> MakeWin32HidApi();

// The same over libraries of the given names, still taken from the system directory only, and
// found the given way: the full path of older systems works on a newer one too.
std::unique_ptr<HidApi> MakeWin32HidApiFrom(const wchar_t* hidLibrary, const wchar_t* setupLibrary,
                                            win32_library::SystemSearch way);

}  // namespace hid

namespace device_link {

// Codes 1 to 255 read through the system's ANSI code page (CP_ACP) where that is a
// single-byte one, and through Windows-1252 where it is not: a double-byte page (932, 936,
// 949, 950) would read a device's code above 127 as half of a character, and UTF-8 (65001)
// as no character at all.
class AnsiCodePage final : public CodePage {
 public:
  // The system's.
  AnsiCodePage();
  // As on a system whose ANSI code page is `systemCodePage`.
  explicit AnsiCodePage(unsigned systemCodePage);

  // The code page the codes are read through.
  unsigned Used() const { return used_; }
  std::string ToUtf8(std::string_view singleByteText) const override;

 private:
  unsigned used_;
};

}  // namespace device_link
