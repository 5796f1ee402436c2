// The program's HID platform as the fuzzer watches it: every call goes on to the virtual
// platform, and what the fuzzer judges afterwards is kept on the way (every feature report
// with its answer, every attribute read), and nothing may reach the platform once the window
// has closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device_link/forwarding_hid_api.h"
#include "device_link/hid_api.h"
#include "simulator/virtual_hid.h"

namespace fuzzing {

struct SentReport {
  std::vector<std::uint8_t> bytes;  // as long as the length it was sent with
  bool accepted = false;
};

struct AttributeRead {
  std::size_t afterReports = 0;  // how many feature reports had been sent before it
  hid::Result result = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

class WatchedHid final : public hid::ForwardingHidApi {
 public:
  // `windowOpen` says whether the program's window is still open.
  WatchedHid(sim::VirtualHid& platform, std::function<bool()> windowOpen)
      : ForwardingHidApi(platform), windowOpen_(std::move(windowOpen)) {}

  const std::vector<SentReport>& Reports() const { return reports_; }
  const std::vector<AttributeRead>& AttributeReads() const { return attributeReads_; }
  // What reached the platform after the window had closed; empty when nothing did.
  const std::vector<std::string>& AfterClose() const { return afterClose_; }

  hid::HDEVINFO SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                     hid::HWND parent, hid::DWORD flags) override;
  hid::HANDLE CreateFileA(const char* fileName, hid::DWORD desiredAccess, hid::DWORD shareMode,
                          hid::SECURITY_ATTRIBUTES* securityAttributes,
                          hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                          hid::HANDLE templateFile) override;
  hid::Result HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) override;
  hid::Result HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                              hid::ULONG reportBufferLength) override;
  hid::Result HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override;
  void Sleep(hid::DWORD milliseconds) override;

 private:
  void MustBeOpen(const char* call);

  std::function<bool()> windowOpen_;
  std::vector<SentReport> reports_;
  std::vector<AttributeRead> attributeReads_;
  std::vector<std::string> afterClose_;
};

}  // namespace fuzzing
