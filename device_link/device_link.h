// Finding, opening and closing the served device.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "device_link/hid_api.h"

namespace device_link {

// The programs keep their flags as 16-bit values: -1 for true, 0 for false.
class Flag16 {
 public:
  constexpr Flag16() = default;
  static constexpr Flag16 True() { return Flag16(-1); }
  static constexpr Flag16 False() { return Flag16(0); }
  static constexpr Flag16 From(bool b) { return b ? True() : False(); }

  constexpr std::int16_t Value() const { return value_; }
  constexpr bool IsTrue() const { return value_ == -1; }  // exactly -1
  constexpr bool IsSet() const { return value_ != 0; }    // any nonzero value
  friend constexpr bool operator==(Flag16, Flag16) = default;

 private:
  constexpr explicit Flag16(std::int16_t v) : value_(v) {}
  std::int16_t value_ = 0;
};

// A handle field: either an open handle or not open. Closing releases an open handle exactly
// once and marks the field not open; closing a field that is not open does nothing. The field
// also closes itself when it goes away, so nothing is ever left open.
class DeviceHandle {
 public:
  explicit DeviceHandle(hid::HidApi& api) : api_(&api) {}
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  ~DeviceHandle() { Close(); }

  // Takes the result of an open; an earlier open handle is overwritten, not released, as the
  // search does on the platform (callers close the pair before searching again).
  void Assign(hid::HANDLE h) { handle_ = h; }
  void Close();
  bool IsOpen() const { return handle_ != hid::InvalidHandle(); }
  hid::HANDLE Get() const { return handle_; }

 private:
  hid::HidApi* api_;
  hid::HANDLE handle_ = hid::InvalidHandle();
};

// Which interfaces a program accepts as its device.
struct MatchRule {
  bool compareVendor = true;
  std::uint16_t vendorId = 0;
  std::span<const std::uint16_t> productIds;
  bool requireAttributesResult = false;

  bool Accepts(const hid::HIDD_ATTRIBUTES& attributes, hid::Result attributesResult) const;
};

// The window's device state, alive as long as the window.
struct DeviceLink {
  explicit DeviceLink(hid::HidApi& api) : FeatureHandle(api), QueryHandle(api) {}

  hid::HIDP_CAPS Caps{};
  // Whether Caps holds what the device reported. False when the platform could not read them:
  // a failed call that may well succeed the next time, unlike a report length that was read
  // and is too short.
  bool CapsRead = false;
  hid::HIDD_ATTRIBUTES Attributes{};
  std::string DevicePath;
  DeviceHandle FeatureHandle;
  Flag16 EnumerationDone;
  Flag16 DeviceFound;
  DeviceHandle QueryHandle;
  hid::SECURITY_ATTRIBUTES SecurityAttributes{};
  std::int16_t ProgressFullWidth = 0;

  // The length of every feature report sent to the device, report ID byte included, read as
  // a signed 16-bit number.
  std::int16_t FeatureReportLength() const {
    return static_cast<std::int16_t>(Caps.FeatureReportByteLength);
  }
  // Always FeatureHandle first.
  void ClosePair() {
    FeatureHandle.Close();
    QueryHandle.Close();
  }
};

// Which one of several accepted interfaces a caller means. The windows take the first one the
// rule accepts and set none; a caller that must not take just any sets one.
class DeviceChoice {
 public:
  virtual ~DeviceChoice() = default;
  // Asked for an interface the rule accepted, open on link.FeatureHandle; false passes it over.
  virtual bool Takes(hid::HidApi& api, const DeviceLink& link) const = 0;
};

// What the walk learned of one listed interface, whose path is in link.DevicePath.
struct ExaminedInterface {
  bool opened = false;    // the open gave a handle
  bool accepted = false;  // the rule (and the choice) took it; it stays open on FeatureHandle
};

// Lists the present HID interfaces and examines each in turn, opening it and reading its
// attributes; a rejected one is closed again. After each examined interface `goOn` says
// whether to walk on. The list is released at the end.
void WalkInterfaces(hid::HidApi& api, DeviceLink& link, const MatchRule& rule,
                    const DeviceChoice* choice,
                    const std::function<bool(const ExaminedInterface&)>& goOn);

// Lists the present HID interfaces, opens each in turn and stops at the first one the rule
// (and the choice, when there is one) accepts; for it reads the capabilities and opens a
// second, overlapped handle.
Flag16 FindTheHid(hid::HidApi& api, DeviceLink& link, const MatchRule& rule,
                  const DeviceChoice* choice = nullptr);

// Opens the second, overlapped handle of the interface at link.DevicePath, on which the device's
// strings are asked for, as the search opens it.
void OpenQueryHandle(hid::HidApi& api, DeviceLink& link);

// Fills Caps for the device open on FeatureHandle and says in CapsRead whether it could. When
// the capabilities cannot be read, Caps is zeroed, so no report is ever sent with a length
// that was not read.
void ReadDeviceCaps(hid::HidApi& api, DeviceLink& link);

}  // namespace device_link
