// Every accepted device present, for a caller that must choose among several or say why one
// cannot be used, and the choice of one of them that survives its restart. The walk is the
// search's own (WalkInterfaces).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/code_page.h"
#include "device_link/device_link.h"
#include "device_link/hid_api.h"
#include "device_link/identity_panel.h"

namespace device_link {

struct UsbIds {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  friend bool operator==(const UsbIds&, const UsbIds&) = default;
};

// Why an interface would not open.
struct OpenFailure {
  std::string reason;     // the system's words, e.g. "Permission denied"
  bool noAccess = false;  // the user may not open it; a rule or rights would fix that
};

// What the platform can say of an interface that would not open.
class OpenProblems {
 public:
  virtual ~OpenProblems() = default;
  // The IDs of the device the interface belongs to, found without opening it.
  virtual std::optional<UsbIds> IdsOf(const std::string& path) const = 0;
  virtual OpenFailure WhyNotOpened(const std::string& path) const = 0;
};

// The IDs an interface path of the Windows kind names: "...#vid_f055&pid_0a01#...", any case.
std::optional<UsbIds> IdsInInterfacePath(std::string_view path);

// One accepted device as the listing found it.
struct ListedDevice {
  std::string path;
  UsbIds ids;
  std::uint16_t version = 0;  // meaningful only when opened
  DeviceStrings strings;
  std::optional<OpenFailure> notOpened;  // set: a served device that would not open

  bool Usable() const { return !notOpened.has_value(); }
};

// Every interface the rule accepts, in the platform's order: each opened as the search opens
// it, its attributes and strings read, and both handles closed again before the next. An interface
// that would not open is listed when the platform can tell it is one the rule serves.
std::vector<ListedDevice> ListAcceptedDevices(hid::HidApi& api, const MatchRule& rule,
                                              const CodePage& codePage,
                                              const OpenProblems& problems);

// The device at one path, and after it was told to restart, whatever accepted interface it
// comes back as: any but those of the other devices that were present beside it.
class ChosenDevice final : public DeviceChoice {
 public:
  ChosenDevice(std::string path, std::vector<std::string> otherPaths)
      : path_(std::move(path)), others_(std::move(otherPaths)) {}

  void Restarted() { restarted_ = true; }
  // After the restart, only these product IDs are the device (its bootloader's): a device of
  // the family plugged in meanwhile, still in its application, is not taken for it.
  void ComesBackAs(std::span<const std::uint16_t> productIds) {
    backAs_.assign(productIds.begin(), productIds.end());
  }
  const std::string& Path() const { return path_; }
  bool TakesPath(const std::string& path) const;
  bool Takes(hid::HidApi& api, const DeviceLink& link) const override;

 private:
  std::string path_;
  std::vector<std::string> others_;
  std::vector<std::uint16_t> backAs_;  // empty: any accepted ID
  bool restarted_ = false;
};

}  // namespace device_link
