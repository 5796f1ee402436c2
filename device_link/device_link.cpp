#include "device_link/device_link.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace device_link {
namespace {

constexpr std::size_t kPathOffset = offsetof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// The size field and at least the path's terminating zero.
constexpr std::size_t kSmallestDetail = kPathOffset + 1;
// Interface paths are bounded by the longest path the system can open; anything above is not
// a path we can use and is not worth allocating for.
constexpr std::size_t kLargestDetail = kPathOffset + 65536;

constexpr hid::DWORD kOpenAccess = hid::kGenericRead | hid::kGenericWrite;
constexpr hid::DWORD kOpenSharing = hid::kFileShareRead | hid::kFileShareWrite;

hid::HANDLE OpenInterface(hid::HidApi& api, DeviceLink& link, hid::DWORD flags) {
  return api.CreateFileA(link.DevicePath.c_str(), kOpenAccess, kOpenSharing,
                         &link.SecurityAttributes, hid::kOpenExisting, flags, nullptr);
}

// Asks for the interface's detail data and takes the path out of it. Nothing when the size the
// platform reported cannot hold the size field and a terminator (an interface that vanished
// between listing and query) or is absurdly large.
std::optional<std::string> ReadInterfacePath(hid::HidApi& api, hid::HDEVINFO set,
                                             hid::SP_DEVICE_INTERFACE_DATA& interfaceData) {
  hid::DWORD needed = 0;
  api.SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &needed, nullptr);
  if (needed < kSmallestDetail || needed > kLargestDetail) return std::nullopt;

  // One byte more than the platform may write, so a zero always ends the path.
  std::vector<std::uint8_t> buffer(std::size_t{needed} + 1, 0);
  const hid::DWORD cbSize = sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  for (std::size_t i = 0; i < sizeof(cbSize); ++i)
    buffer[i] = static_cast<std::uint8_t>(cbSize >> (8 * i));
  auto* detail = reinterpret_cast<hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  api.SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, needed, &needed, nullptr);

  const auto first = buffer.begin() + kPathOffset;
  return std::string(first, std::find(first, buffer.end(), std::uint8_t{0}));
}

void ClearExaminedIds(DeviceLink& link) {
  link.Attributes.VendorID = 0;
  link.Attributes.ProductID = 0;
  link.Attributes.Size = sizeof(hid::HIDD_ATTRIBUTES);
}

// Opens one listed interface and decides whether it is the device; a rejected interface's
// handle is closed again, so at most one interface handle is open during the walk.
ExaminedInterface ExamineInterface(hid::HidApi& api, DeviceLink& link, const MatchRule& rule,
                                   const DeviceChoice* choice, hid::HDEVINFO set,
                                   hid::SP_DEVICE_INTERFACE_DATA& interfaceData) {
  std::optional<std::string> path = ReadInterfacePath(api, set, interfaceData);
  if (!path) {
    link.DevicePath.clear();
    link.FeatureHandle.Assign(hid::InvalidHandle());
    ClearExaminedIds(link);
    link.DeviceFound = Flag16::False();
    return {};
  }
  link.DevicePath = std::move(*path);
  link.FeatureHandle.Assign(OpenInterface(api, link, 0));
  const bool opened = link.FeatureHandle.IsOpen();
  ClearExaminedIds(link);
  const hid::Result read = api.HidD_GetAttributes(link.FeatureHandle.Get(), &link.Attributes);
  if (rule.Accepts(link.Attributes, read) && (choice == nullptr || choice->Takes(api, link))) {
    link.DeviceFound = Flag16::True();
  } else {
    link.DeviceFound = Flag16::False();
    link.FeatureHandle.Close();
  }
  return {opened, link.DeviceFound.IsTrue()};
}

}  // namespace

void DeviceHandle::Close() {
  if (IsOpen()) api_->CloseHandle(handle_);
  handle_ = hid::InvalidHandle();
}

bool MatchRule::Accepts(const hid::HIDD_ATTRIBUTES& attributes,
                        hid::Result attributesResult) const {
  if (requireAttributesResult && attributesResult == 0) return false;
  if (compareVendor && attributes.VendorID != vendorId) return false;
  return std::find(productIds.begin(), productIds.end(), attributes.ProductID) != productIds.end();
}

void WalkInterfaces(hid::HidApi& api, DeviceLink& link, const MatchRule& rule,
                    const DeviceChoice* choice,
                    const std::function<bool(const ExaminedInterface&)>& goOn) {
  link.EnumerationDone = Flag16::False();
  link.DeviceFound = Flag16::False();
  link.SecurityAttributes = {sizeof(hid::SECURITY_ATTRIBUTES), nullptr, 1};

  hid::GUID hidGuid{};
  api.HidD_GetHidGuid(&hidGuid);
  hid::HDEVINFO set = api.SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr,
                                               hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  hid::DWORD memberIndex = 0;
  bool walking = true;
  do {
    hid::SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (api.SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, memberIndex, &interfaceData) == 0)
      link.EnumerationDone = Flag16::True();
    else
      walking = goOn(ExamineInterface(api, link, rule, choice, set, interfaceData));
    ++memberIndex;
  } while (!link.EnumerationDone.IsTrue() && walking);
  api.SetupDiDestroyDeviceInfoList(set);
}

Flag16 FindTheHid(hid::HidApi& api, DeviceLink& link, const MatchRule& rule,
                  const DeviceChoice* choice) {
  WalkInterfaces(api, link, rule, choice,
                 [](const ExaminedInterface& examined) { return !examined.accepted; });
  if (!link.DeviceFound.IsTrue()) return Flag16::False();
  ReadDeviceCaps(api, link);
  // The search succeeds whatever the second open returns; string queries on a refused
  // handle simply fail.
  OpenQueryHandle(api, link);
  return Flag16::True();
}

void OpenQueryHandle(hid::HidApi& api, DeviceLink& link) {
  link.QueryHandle.Assign(OpenInterface(api, link, hid::kFileFlagOverlapped));
}

void ReadDeviceCaps(hid::HidApi& api, DeviceLink& link) {
  link.Caps = hid::HIDP_CAPS{};
  link.CapsRead = false;
  hid::PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (api.HidD_GetPreparsedData(link.FeatureHandle.Get(), &preparsed) == 0 || !preparsed) return;
  hid::HIDP_CAPS caps{};
  if (api.HidP_GetCaps(preparsed, &caps) == hid::kHidpStatusSuccess) {
    link.Caps = caps;
    link.CapsRead = true;
  }
  api.HidD_FreePreparsedData(preparsed);
}

}  // namespace device_link
