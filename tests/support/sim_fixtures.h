// Small builders shared by the suites: interfaces of the served family and of strangers.
#pragma once

#include <string>

#include "device_settings.h"
#include "simulator/device_model.h"

namespace testing_support {

inline sim::InterfaceState Interface(std::string path, std::uint16_t vid, std::uint16_t pid,
                                     std::uint16_t reportLength = 65) {
  sim::InterfaceState s;
  s.path = std::move(path);
  s.vendorId = vid;
  s.productId = pid;
  s.version = 0x0105;
  s.manufacturer = sim::Utf16("Maker");
  s.product = sim::Utf16("Gadget");
  s.serial = sim::Utf16("0001");
  s.featureReportLength = reportLength;
  return s;
}

inline sim::InterfaceState Served(std::string path, std::uint16_t pid,
                                  std::uint16_t reportLength = 65) {
  return Interface(std::move(path), device_settings::kVendorId, pid, reportLength);
}

// A keyboard or mouse the system keeps for itself: it refuses to open.
inline sim::InterfaceState Refusing(std::string path) {
  sim::InterfaceState s = Interface(std::move(path), 0x1111, 0x2222);
  s.faults.openRefused = true;
  return s;
}

}  // namespace testing_support
