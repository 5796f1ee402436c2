#include "device_link/device_list.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace device_link {
namespace {

// The four hexadecimal digits right after `key`.
std::optional<std::uint16_t> HexAfter(std::string_view lower, std::string_view key) {
  const std::size_t at = lower.find(key);
  if (at == std::string_view::npos || lower.size() - at - key.size() < 4) return std::nullopt;
  const auto value = base::HexValue(lower.substr(at + key.size(), 4));
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The strings are asked for on a second, overlapped handle, as the panel asks for them.
ListedDevice OpenedDevice(hid::HidApi& api, DeviceLink& link, const CodePage& codePage) {
  ListedDevice device;
  device.path = link.DevicePath;
  device.ids = {link.Attributes.VendorID, link.Attributes.ProductID};
  device.version = link.Attributes.VersionNumber;
  OpenQueryHandle(api, link);
  device.strings = ReadDeviceStrings(api, link.QueryHandle.Get(), codePage);
  return device;
}

}  // namespace

std::optional<UsbIds> IdsInInterfacePath(std::string_view path) {
  // HexAfter matches lower-case keys and digits only, hence the lowered copy.
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto vendor = HexAfter(lower, "vid_");
  const auto product = HexAfter(lower, "pid_");
  if (!vendor || !product) return std::nullopt;
  return UsbIds{*vendor, *product};
}

std::vector<ListedDevice> ListAcceptedDevices(hid::HidApi& api, const MatchRule& rule,
                                              const CodePage& codePage,
                                              const OpenProblems& problems) {
  std::vector<ListedDevice> devices;
  DeviceLink link(api);
  WalkInterfaces(api, link, rule, nullptr, [&](const ExaminedInterface& examined) {
    if (examined.accepted) {
      devices.push_back(OpenedDevice(api, link, codePage));
      // The next Assign overwrites a handle without releasing it, so both would leak if left open
      // here.
      link.ClosePair();
    } else if (!examined.opened && !link.DevicePath.empty()) {
      const std::optional<UsbIds> ids = problems.IdsOf(link.DevicePath);
      if (!ids) return true;
      const hid::HIDD_ATTRIBUTES named{sizeof(hid::HIDD_ATTRIBUTES), ids->vendorId, ids->productId,
                                       0};
      // The 1 stands in for a successful attributes read, so requireAttributesResult cannot reject
      // IDs that came from the path.
      if (rule.Accepts(named, 1))
        devices.push_back({link.DevicePath, *ids, 0, {}, problems.WhyNotOpened(link.DevicePath)});
    }
    return true;
  });
  return devices;
}

bool ChosenDevice::TakesPath(const std::string& path) const {
  // Until the restart only the exact path matches; afterwards the path may differ, so any path
  // outside others_ does.
  if (!restarted_) return path == path_;
  return std::find(others_.begin(), others_.end(), path) == others_.end();
}

bool ChosenDevice::Takes(hid::HidApi& /*api*/, const DeviceLink& link) const {
  if (restarted_ && !backAs_.empty() &&
      std::find(backAs_.begin(), backAs_.end(), link.Attributes.ProductID) == backAs_.end())
    return false;
  return TakesPath(link.DevicePath);
}

}  // namespace device_link
