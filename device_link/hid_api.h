// The operating-system services the updaters use to reach a HID device.
//
// Every method carries the name and the contract of the Windows call it stands for, and the
// data types below are laid out exactly as Windows lays them out, so the update logic can be
// written once and run on Windows, on Linux hidraw and against the simulator. No platform
// header is included here: the Windows backend checks these layouts against the system's own
// types at compile time and passes them straight through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hid {

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using ULONG_PTR = std::uintptr_t;
// Results are whole 32-bit values: zero is failure, anything else success.
using Result = std::int32_t;
using NTSTATUS = std::int32_t;

using HANDLE = void*;
using HDEVINFO = void*;
using HWND = void*;
using PHIDP_PREPARSED_DATA = void*;

// A handle field that holds this value is not open.
inline HANDLE InvalidHandle() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }
inline HDEVINFO InvalidDeviceInfoSet() {
  return reinterpret_cast<HDEVINFO>(static_cast<std::intptr_t>(-1));
}

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// SetupAPI packs its structures to 1 byte in 32-bit processes and to 8 in 64-bit ones.
#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 1)
#else
#pragma pack(push, 8)
#endif
struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];
};
#pragma pack(pop)

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  std::int32_t bInheritHandle;
};

struct HIDD_ATTRIBUTES {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};

struct HIDP_CAPS {
  USHORT Usage;
  USHORT UsagePage;
  USHORT InputReportByteLength;
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
  USHORT Reserved[17];
  USHORT NumberLinkCollectionNodes;
  USHORT NumberInputButtonCaps;
  USHORT NumberInputValueCaps;
  USHORT NumberInputDataIndices;
  USHORT NumberOutputButtonCaps;
  USHORT NumberOutputValueCaps;
  USHORT NumberOutputDataIndices;
  USHORT NumberFeatureButtonCaps;
  USHORT NumberFeatureValueCaps;
  USHORT NumberFeatureDataIndices;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12);
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);
#endif
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
static_assert(sizeof(HIDP_CAPS) == 64);
static_assert(offsetof(HIDP_CAPS, FeatureReportByteLength) == 8);

// The values of the Windows constants of these meanings, under names no <windows.h> macro takes.
constexpr DWORD kDigcfPresent = 0x02;
constexpr DWORD kDigcfDeviceInterface = 0x10;
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kFileShareRead = 0x1;
constexpr DWORD kFileShareWrite = 0x2;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kFileFlagOverlapped = 0x40000000u;
constexpr NTSTATUS kHidpStatusSuccess = 0x00110000;
constexpr NTSTATUS kHidpStatusInvalidPreparsedData = static_cast<NTSTATUS>(0xC0110001u);

// The error codes GetLastError gives that tell one failure from another, above all a device
// that went away from one that answered and refused.
constexpr DWORD kErrorFileNotFound = 2;   // no interface by that name
constexpr DWORD kErrorAccessDenied = 5;   // not allowed, or held exclusively
constexpr DWORD kErrorInvalidHandle = 6;  // not an open handle of this platform
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorGenFailure = 31;            // the device answered and refused (a stall)
constexpr DWORD kErrorSharingViolation = 32;      // in use by another program
constexpr DWORD kErrorInvalidParameter = 87;      // a wrong length, buffer or flag
constexpr DWORD kErrorInsufficientBuffer = 122;   // the size query of an interface's detail
constexpr DWORD kErrorSemTimeout = 121;           // the device did not answer in time
constexpr DWORD kErrorNoMoreItems = 259;          // past the last interface of a set
constexpr DWORD kErrorDeviceNotConnected = 1167;  // the device is gone

// The byte length that every string query is given; the call writes at most this many bytes.
constexpr ULONG kStringQueryBytes = 100;

class HidApi {
 public:
  virtual ~HidApi() = default;

  virtual void HidD_GetHidGuid(GUID* hidGuid) = 0;
  // Returns InvalidDeviceInfoSet() on failure.
  virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND parent,
                                        DWORD flags) = 0;
  virtual Result SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfoData,
                                             const GUID* interfaceClassGuid, DWORD memberIndex,
                                             SP_DEVICE_INTERFACE_DATA* interfaceData) = 0;
  // Without a buffer (size 0) it fails and reports the needed size; with one it writes the
  // detail structure, never more than detailSize bytes.
  virtual Result SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                  SP_DEVICE_INTERFACE_DATA* interfaceData,
                                                  SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                                  DWORD detailSize, DWORD* requiredSize,
                                                  void* deviceInfoData) = 0;
  virtual Result SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;

  // Returns InvalidHandle() when the interface refuses to open.
  virtual HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                             SECURITY_ATTRIBUTES* securityAttributes, DWORD creationDisposition,
                             DWORD flagsAndAttributes, HANDLE templateFile) = 0;
  virtual Result HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) = 0;
  virtual Result HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsedData) = 0;
  virtual NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, HIDP_CAPS* capabilities) = 0;
  virtual Result HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) = 0;
  // Byte 0 of the buffer is the report ID; nonzero when the device accepted the report.
  virtual Result HidD_SetFeature(HANDLE device, void* reportBuffer, ULONG reportBufferLength) = 0;
  // Each writes at most bufferLength bytes of zero-terminated UTF-16LE (the terminator only
  // where it fits).
  virtual Result HidD_GetManufacturerString(HANDLE device, void* buffer, ULONG bufferLength) = 0;
  virtual Result HidD_GetProductString(HANDLE device, void* buffer, ULONG bufferLength) = 0;
  virtual Result HidD_GetSerialNumberString(HANDLE device, void* buffer, ULONG bufferLength) = 0;
  virtual Result CloseHandle(HANDLE object) = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
  // Windows' GetLastError: the code (kError...) of the last call above that failed, which a
  // call that succeeds may leave as it was.
  virtual DWORD GetLastError() = 0;
};

}  // namespace hid
