// hid::HidApi over the real SetupAPI and hid.dll.
//
// Both libraries are loaded by hand from the system directory: an updater is often started
// from a download folder, and a hid.dll lying there must never be the one that runs. Where
// the loader cannot be told to search the system directory only (Windows 7 without its
// loader update), they are loaded by their full path there. Our own data types have the
// system's layout (checked below), so pointers go straight through.

#include "device_link/platform/win32_hid_api.h"

#include <climits>
#include <cstddef>
#include <string>

#include <windows.h>

// windows.h first: the SetupAPI and HID headers build on its types.
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>

// hidpi.h after hidsdi.h, which needs the types it declares first.
#include <hidpi.h>
}

#include "base/win32/system_library.h"
#include "base/win32/wide_text.h"

// --- Our layouts are the system's -----------------------------------------------------------

#define UPDATER_SAME_LAYOUT(Ours, Theirs, field) \
  static_assert(offsetof(Ours, field) == offsetof(Theirs, field), #Ours "::" #field)

// Size and offsets are checked together because neither is enough alone: with equal sizes two
// fields could still have changed places, and with equal offsets a struct that is too short would
// let the system write past its end. A failed check stops the build, so the casts in the System
// overloads below depend on these lines.
static_assert(sizeof(hid::GUID) == sizeof(::GUID));
UPDATER_SAME_LAYOUT(hid::GUID, ::GUID, Data1);
UPDATER_SAME_LAYOUT(hid::GUID, ::GUID, Data4);

static_assert(sizeof(hid::SP_DEVICE_INTERFACE_DATA) == sizeof(::SP_DEVICE_INTERFACE_DATA));
UPDATER_SAME_LAYOUT(hid::SP_DEVICE_INTERFACE_DATA, ::SP_DEVICE_INTERFACE_DATA, cbSize);
UPDATER_SAME_LAYOUT(hid::SP_DEVICE_INTERFACE_DATA, ::SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid);
UPDATER_SAME_LAYOUT(hid::SP_DEVICE_INTERFACE_DATA, ::SP_DEVICE_INTERFACE_DATA, Flags);
UPDATER_SAME_LAYOUT(hid::SP_DEVICE_INTERFACE_DATA, ::SP_DEVICE_INTERFACE_DATA, Reserved);

// SetupAPI compares cbSize with the size of this fixed struct and not with that of the whole
// buffer, so the packing has to match as well: 5 bytes in a 32-bit build, 8 in a 64-bit one, with
// DevicePath at offset 4 in both.
static_assert(sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A) ==
              sizeof(::SP_DEVICE_INTERFACE_DETAIL_DATA_A));
UPDATER_SAME_LAYOUT(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A, ::SP_DEVICE_INTERFACE_DETAIL_DATA_A,
                    cbSize);
UPDATER_SAME_LAYOUT(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A, ::SP_DEVICE_INTERFACE_DETAIL_DATA_A,
                    DevicePath);

static_assert(sizeof(hid::SECURITY_ATTRIBUTES) == sizeof(::SECURITY_ATTRIBUTES));
UPDATER_SAME_LAYOUT(hid::SECURITY_ATTRIBUTES, ::SECURITY_ATTRIBUTES, nLength);
UPDATER_SAME_LAYOUT(hid::SECURITY_ATTRIBUTES, ::SECURITY_ATTRIBUTES, lpSecurityDescriptor);
UPDATER_SAME_LAYOUT(hid::SECURITY_ATTRIBUTES, ::SECURITY_ATTRIBUTES, bInheritHandle);

static_assert(sizeof(hid::HIDD_ATTRIBUTES) == sizeof(::HIDD_ATTRIBUTES));
UPDATER_SAME_LAYOUT(hid::HIDD_ATTRIBUTES, ::HIDD_ATTRIBUTES, Size);
UPDATER_SAME_LAYOUT(hid::HIDD_ATTRIBUTES, ::HIDD_ATTRIBUTES, VendorID);
UPDATER_SAME_LAYOUT(hid::HIDD_ATTRIBUTES, ::HIDD_ATTRIBUTES, ProductID);
UPDATER_SAME_LAYOUT(hid::HIDD_ATTRIBUTES, ::HIDD_ATTRIBUTES, VersionNumber);

// The fields checked stand at the start, on both sides of the reserved block and at the end, so a
// reserved array of the wrong length shows up as a shifted NumberLinkCollectionNodes.
static_assert(sizeof(hid::HIDP_CAPS) == sizeof(::HIDP_CAPS));
UPDATER_SAME_LAYOUT(hid::HIDP_CAPS, ::HIDP_CAPS, Usage);
UPDATER_SAME_LAYOUT(hid::HIDP_CAPS, ::HIDP_CAPS, UsagePage);
UPDATER_SAME_LAYOUT(hid::HIDP_CAPS, ::HIDP_CAPS, InputReportByteLength);
UPDATER_SAME_LAYOUT(hid::HIDP_CAPS, ::HIDP_CAPS, FeatureReportByteLength);
UPDATER_SAME_LAYOUT(hid::HIDP_CAPS, ::HIDP_CAPS, NumberLinkCollectionNodes);
UPDATER_SAME_LAYOUT(hid::HIDP_CAPS, ::HIDP_CAPS, NumberFeatureDataIndices);

#undef UPDATER_SAME_LAYOUT

// Handles and integers go to the system by value, without a cast, so a narrower type of ours would
// cut them short.
static_assert(sizeof(hid::HANDLE) == sizeof(::HANDLE));
static_assert(sizeof(hid::ULONG) == sizeof(::ULONG));
static_assert(sizeof(hid::DWORD) == sizeof(::DWORD));

static_assert(hid::kDigcfPresent == DIGCF_PRESENT);
static_assert(hid::kDigcfDeviceInterface == DIGCF_DEVICEINTERFACE);
static_assert(hid::kGenericRead == GENERIC_READ);
static_assert(hid::kGenericWrite == GENERIC_WRITE);
static_assert(hid::kFileShareRead == FILE_SHARE_READ);
static_assert(hid::kFileShareWrite == FILE_SHARE_WRITE);
static_assert(hid::kOpenExisting == OPEN_EXISTING);
static_assert(hid::kFileFlagOverlapped == FILE_FLAG_OVERLAPPED);
static_assert(hid::kHidpStatusSuccess == HIDP_STATUS_SUCCESS);
static_assert(hid::kHidpStatusInvalidPreparsedData == HIDP_STATUS_INVALID_PREPARSED_DATA);
static_assert(hid::kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(hid::kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(hid::kErrorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(hid::kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(hid::kErrorGenFailure == ERROR_GEN_FAILURE);
static_assert(hid::kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(hid::kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(hid::kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(hid::kErrorSemTimeout == ERROR_SEM_TIMEOUT);
static_assert(hid::kErrorNoMoreItems == ERROR_NO_MORE_ITEMS);
static_assert(hid::kErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);

namespace {

using win32_library::SystemLibrary;

// The pointer type comes from the system header's own declaration, so parameters and calling
// convention cannot drift from it. Inside decltype the function is only named, not used, which
// needs no import library. The :: is needed because the member has the same name as the function.
#define UPDATER_ENTRY(name) decltype(&::name) name = nullptr

// Every function the backend takes from the two libraries; null where one is missing.
struct Entries {
  UPDATER_ENTRY(HidD_GetHidGuid);
  UPDATER_ENTRY(HidD_GetAttributes);
  UPDATER_ENTRY(HidD_GetPreparsedData);
  UPDATER_ENTRY(HidD_FreePreparsedData);
  UPDATER_ENTRY(HidP_GetCaps);
  UPDATER_ENTRY(HidD_SetFeature);
  UPDATER_ENTRY(HidD_GetManufacturerString);
  UPDATER_ENTRY(HidD_GetProductString);
  UPDATER_ENTRY(HidD_GetSerialNumberString);
  UPDATER_ENTRY(SetupDiGetClassDevsA);
  UPDATER_ENTRY(SetupDiEnumDeviceInterfaces);
  UPDATER_ENTRY(SetupDiGetDeviceInterfaceDetailA);
  UPDATER_ENTRY(SetupDiDestroyDeviceInfoList);
};

#undef UPDATER_ENTRY

// One token gives the member, its type and the export name, so a pointer cannot be filled from
// another function's export. The SetupAPI names must keep their A: without it they are macros in
// the header, not exports.
#define UPDATER_FIND(library, name) entries.name = library.Find<decltype(entries.name)>(#name)

// Each lookup stands by itself: a function that is missing leaves the other members usable. A new
// entry needs a line here as well as in Entries, or it stays null and its calls fail.
Entries FindEntries(const SystemLibrary& hidLibrary, const SystemLibrary& setupLibrary) {
  Entries entries;
  UPDATER_FIND(hidLibrary, HidD_GetHidGuid);
  UPDATER_FIND(hidLibrary, HidD_GetAttributes);
  UPDATER_FIND(hidLibrary, HidD_GetPreparsedData);
  UPDATER_FIND(hidLibrary, HidD_FreePreparsedData);
  UPDATER_FIND(hidLibrary, HidP_GetCaps);
  UPDATER_FIND(hidLibrary, HidD_SetFeature);
  UPDATER_FIND(hidLibrary, HidD_GetManufacturerString);
  UPDATER_FIND(hidLibrary, HidD_GetProductString);
  UPDATER_FIND(hidLibrary, HidD_GetSerialNumberString);
  UPDATER_FIND(setupLibrary, SetupDiGetClassDevsA);
  UPDATER_FIND(setupLibrary, SetupDiEnumDeviceInterfaces);
  UPDATER_FIND(setupLibrary, SetupDiGetDeviceInterfaceDetailA);
  UPDATER_FIND(setupLibrary, SetupDiDestroyDeviceInfoList);
  return entries;
}

#undef UPDATER_FIND

::GUID* System(hid::GUID* guid) { return reinterpret_cast<::GUID*>(guid); }
// The System overloads change the type of a pointer and nothing else: no copy is made, so what the
// system writes lands in the caller's object, and null stays null.
const ::GUID* System(const hid::GUID* guid) { return reinterpret_cast<const ::GUID*>(guid); }
::SP_DEVICE_INTERFACE_DATA* System(hid::SP_DEVICE_INTERFACE_DATA* data) {
  return reinterpret_cast<::SP_DEVICE_INTERFACE_DATA*>(data);
}
::SP_DEVICE_INTERFACE_DETAIL_DATA_A* System(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail) {
  return reinterpret_cast<::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail);
}
::SECURITY_ATTRIBUTES* System(hid::SECURITY_ATTRIBUTES* attributes) {
  return reinterpret_cast<::SECURITY_ATTRIBUTES*>(attributes);
}
::HIDD_ATTRIBUTES* System(hid::HIDD_ATTRIBUTES* attributes) {
  return reinterpret_cast<::HIDD_ATTRIBUTES*>(attributes);
}
::HIDP_CAPS* System(hid::HIDP_CAPS* caps) { return reinterpret_cast<::HIDP_CAPS*>(caps); }
::PHIDP_PREPARSED_DATA System(hid::PHIDP_PREPARSED_DATA data) {
  // The data behind this pointer is opaque: it is handed on and never looked into here, so there
  // is no layout to check.
  return static_cast<::PHIDP_PREPARSED_DATA>(data);
}

// BOOLEAN and BOOL results become whole 32-bit values: zero failure, one success.
hid::Result AsResult(bool succeeded) { return succeeded ? 1 : 0; }

class Win32HidApi final : public hid::HidApi {
 public:
  Win32HidApi(const wchar_t* hidName, const wchar_t* setupName, win32_library::SystemSearch way)
      : hid_(hidName, way), setup_(setupName, way), call_(FindEntries(hid_, setup_)) {}

  void HidD_GetHidGuid(hid::GUID* hidGuid) override {
    if (hidGuid == nullptr) return;
    // A void function cannot report failure, so the caller gets an all-zero GUID instead of
    // whatever its variable held before.
    if (call_.HidD_GetHidGuid == nullptr) {
      *hidGuid = hid::GUID{};
      return;
    }
    call_.HidD_GetHidGuid(System(hidGuid));
  }

  hid::HDEVINFO SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                     hid::HWND parent, hid::DWORD flags) override {
    // Windows reports failure here with INVALID_HANDLE_VALUE and not with null, so a null answer
    // could be taken for a real set.
    if (call_.SetupDiGetClassDevsA == nullptr) return hid::InvalidDeviceInfoSet();
    return call_.SetupDiGetClassDevsA(System(classGuid), enumerator, static_cast<::HWND>(parent),
                                      flags);
  }

  hid::Result SetupDiEnumDeviceInterfaces(hid::HDEVINFO set, void* deviceInfoData,
                                          const hid::GUID* interfaceClassGuid,
                                          hid::DWORD memberIndex,
                                          hid::SP_DEVICE_INTERFACE_DATA* interfaceData) override {
    // Windows also ends an enumeration with 0, so a missing function looks like an empty list, and
    // a loop that counts memberIndex up from 0 stops at its first step.
    if (call_.SetupDiEnumDeviceInterfaces == nullptr) return 0;
    return AsResult(call_.SetupDiEnumDeviceInterfaces(
        set, static_cast<::PSP_DEVINFO_DATA>(deviceInfoData), System(interfaceClassGuid),
        memberIndex, System(interfaceData)));
  }

  hid::Result SetupDiGetDeviceInterfaceDetailA(hid::HDEVINFO set,
                                               hid::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                               hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                               hid::DWORD detailSize, hid::DWORD* requiredSize,
                                               void* deviceInfoData) override {
    if (call_.SetupDiGetDeviceInterfaceDetailA == nullptr) return 0;
    ::DWORD needed = 0;
    const bool ok = call_.SetupDiGetDeviceInterfaceDetailA(
                        set, System(interfaceData), System(detail), detailSize, &needed,
                        static_cast<::PSP_DEVINFO_DATA>(deviceInfoData)) != FALSE;
    // Written on failure too. The usual first call passes no buffer and a size of 0: it fails, but
    // leaves the size to allocate in needed, and the second call then fetches the path.
    if (requiredSize != nullptr) *requiredSize = needed;
    return AsResult(ok);
  }

  hid::Result SetupDiDestroyDeviceInfoList(hid::HDEVINFO set) override {
    // The set comes from SetupDiGetClassDevsA and has to be released here; CloseHandle is not for
    // it.
    if (call_.SetupDiDestroyDeviceInfoList == nullptr) return 0;
    return AsResult(call_.SetupDiDestroyDeviceInfoList(set) != FALSE);
  }

  hid::HANDLE CreateFileA(const char* fileName, hid::DWORD desiredAccess, hid::DWORD shareMode,
                          hid::SECURITY_ATTRIBUTES* securityAttributes,
                          hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                          hid::HANDLE templateFile) override {
    // CreateFileA, CloseHandle and Sleep are called directly and not through Entries, since they
    // belong to neither loaded library. A null name gives the same kind of answer as a failed
    // open: the invalid handle, not null.
    if (fileName == nullptr) return hid::InvalidHandle();
    return ::CreateFileA(fileName, desiredAccess, shareMode, System(securityAttributes),
                         creationDisposition, flagsAndAttributes, templateFile);
  }

  hid::Result HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) override {
    // The caller's Size field goes through as it is; nothing here fills it in.
    if (call_.HidD_GetAttributes == nullptr || attributes == nullptr) return 0;
    return AsResult(call_.HidD_GetAttributes(device, System(attributes)) != FALSE);
  }

  hid::Result HidD_GetPreparsedData(hid::HANDLE device,
                                    hid::PHIDP_PREPARSED_DATA* preparsedData) override {
    if (call_.HidD_GetPreparsedData == nullptr || preparsedData == nullptr) return 0;
    ::PHIDP_PREPARSED_DATA data = nullptr;
    // The result goes into a local first, so after a failed call the caller holds null, which
    // HidP_GetCaps and HidD_FreePreparsedData both turn away. On success the caller owns the data
    // and must give it back through HidD_FreePreparsedData.
    const bool ok = call_.HidD_GetPreparsedData(device, &data) != FALSE;
    *preparsedData = ok ? data : nullptr;
    return AsResult(ok);
  }

  hid::NTSTATUS HidP_GetCaps(hid::PHIDP_PREPARSED_DATA preparsedData,
                             hid::HIDP_CAPS* capabilities) override {
    if (call_.HidP_GetCaps == nullptr || preparsedData == nullptr || capabilities == nullptr)
      return hid::kHidpStatusInvalidPreparsedData;
    // The status is returned as it is. Success is HIDP_STATUS_SUCCESS and not 1, so this result
    // must not go through AsResult or be tested like the others.
    return call_.HidP_GetCaps(System(preparsedData), System(capabilities));
  }

  hid::Result HidD_FreePreparsedData(hid::PHIDP_PREPARSED_DATA preparsedData) override {
    if (call_.HidD_FreePreparsedData == nullptr || preparsedData == nullptr) return 0;
    return AsResult(call_.HidD_FreePreparsedData(System(preparsedData)) != FALSE);
  }

  hid::Result HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                              hid::ULONG reportBufferLength) override {
    // The length counts the report ID byte at the front of the buffer: a feature report with 64
    // bytes of payload takes 65.
    if (call_.HidD_SetFeature == nullptr || reportBuffer == nullptr) return 0;
    return AsResult(call_.HidD_SetFeature(device, reportBuffer, reportBufferLength) != FALSE);
  }

  hid::Result HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override {
    // The pointer may be null here; QueryString tests it for all three string calls.
    return QueryString(call_.HidD_GetManufacturerString, device, buffer, bufferLength);
  }
  hid::Result HidD_GetProductString(hid::HANDLE device, void* buffer,
                                    hid::ULONG bufferLength) override {
    return QueryString(call_.HidD_GetProductString, device, buffer, bufferLength);
  }
  hid::Result HidD_GetSerialNumberString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override {
    return QueryString(call_.HidD_GetSerialNumberString, device, buffer, bufferLength);
  }

  hid::Result CloseHandle(hid::HANDLE object) override {
    // The :: matters: without it the name would find this method again and recurse without end.
    // The same holds for CreateFileA and Sleep.
    return AsResult(::CloseHandle(object) != FALSE);
  }

  void Sleep(hid::DWORD milliseconds) override { ::Sleep(milliseconds); }
  hid::DWORD GetLastError() override { return ::GetLastError(); }

 private:
  using StringQuery = decltype(&::HidD_GetProductString);

  // The three string functions share one signature, so the type taken from one fits them all.
  // bufferLength is in bytes while the text is UTF-16: 256 bytes hold 127 code units and the
  // terminator.
  static hid::Result QueryString(StringQuery query, hid::HANDLE device, void* buffer,
                                 hid::ULONG bufferLength) {
    if (query == nullptr || buffer == nullptr) return 0;
    return AsResult(query(device, buffer, bufferLength) != FALSE);
  }

  // Keep this order: members are initialized as declared, and FindEntries reads both libraries to
  // fill call_. The pointers in call_ are good only while the libraries stay loaded, which is why
  // the same object holds all three.
  SystemLibrary hid_;
  SystemLibrary setup_;
  Entries call_;
};

}  // namespace

std::unique_ptr<hid::HidApi> hid::MakeWin32HidApiFrom(const wchar_t* hidLibrary,
                                                      const wchar_t* setupLibrary,
                                                      win32_library::SystemSearch way) {
  return std::make_unique<Win32HidApi>(hidLibrary, setupLibrary, way);
}

std::unique_ptr<hid::HidApi> hid::MakeWin32HidApi() {
  // Bare file names, without a directory: the search way decides how the system directory is
  // applied to them.
  return MakeWin32HidApiFrom(L"hid.dll", L"setupapi.dll", win32_library::AvailableSystemSearch());
}

// --- Device strings through the ANSI code page ----------------------------------------------

namespace {

constexpr unsigned kWestern = 1252;

unsigned SingleByteCodePage(unsigned systemCodePage) {
  CPINFO info{};
  // MaxCharSize is read only once GetCPInfo has succeeded, so a page the system does not know
  // falls back as well. For example, 1251 has one byte per character and is kept, while 932 has up
  // to two and gives 1252.
  if (systemCodePage != CP_UTF8 && ::GetCPInfo(systemCodePage, &info) && info.MaxCharSize == 1)
    return systemCodePage;
  return kWestern;
}

}  // namespace

// GetACP returns the page's real number, such as 1252, where the constant CP_ACP is just 0; Used()
// can therefore name the page. It is read once, when the object is made.
device_link::AnsiCodePage::AnsiCodePage() : AnsiCodePage(::GetACP()) {}

device_link::AnsiCodePage::AnsiCodePage(unsigned systemCodePage)
    : used_(SingleByteCodePage(systemCodePage)) {}

std::string device_link::AnsiCodePage::ToUtf8(std::string_view singleByteText) const {
  // Windows converts between a code page and UTF-16 only, so the text takes two steps. Under 1252
  // the byte E9 becomes U+00E9 and then the UTF-8 bytes C3 A9.
  return win32_text::ToUtf8(win32_text::ToWide(used_, singleByteText));
}
