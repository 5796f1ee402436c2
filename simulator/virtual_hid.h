// A HidApi made of virtual HID interfaces, listed in a set order, on a virtual clock.
//
// Every call goes onto the timeline. Handles are accounted for: opened, released, released
// twice, used after release, leaked. Calls that break the platform's contract (wrong sizes,
// flags, unknown handles) are collected as errors, so a test can assert there were none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_link/hid_api.h"
#include "simulator/device_model.h"
#include "simulator/timeline.h"

namespace sim {

struct HandleRecord {
  int number = 0;  // h1, h2, ... in the order they were opened
  std::size_t device = 0;
  std::uint64_t incarnation = 0;
  std::string path;
  bool overlapped = false;
  bool open = true;
  int releases = 0;
  // Opened with access, sharing, disposition or flags other than the callers' contract: the
  // handle exists but every call on it fails, as an access-denied handle would.
  bool wrongMode = false;
};

// Platform calls that a test can make fail.
enum class Call {
  GetClassDevs,
  CreateFilePlain,
  CreateFileOverlapped,
  GetAttributes,
  GetPreparsedData,
  GetCaps,
  SetFeature,
  ManufacturerString,
  ProductString,
  SerialNumberString,
};

struct PreparsedToken;

class VirtualHid final : public hid::HidApi {
 public:
  explicit VirtualHid(Timeline& timeline);
  ~VirtualHid() override;

  // Devices are listed in the order they were added.
  template <typename D>
  D& Add(std::shared_ptr<D> device) {
    devices_.push_back(device);
    return *device;
  }
  FixedInterface& AddInterface(InterfaceState state);

  void SetClassDevsFails(bool fails) { classDevsFails_ = fails; }
  // Called with each Sleep's milliseconds, after the virtual clock has advanced (the demo
  // sleeps for real there).
  void SetSleeper(std::function<void(hid::DWORD)> sleeper) { sleeper_ = std::move(sleeper); }
  // Virtual time each accepted or rejected feature report takes.
  void SetFeatureReportCostMs(std::uint64_t ms) { reportCostMs_ = ms; }
  // The first such call for which `when` holds (the very next one without it) fails as the
  // platform's call fails; later calls work again. A transient fault, unlike InterfaceFaults.
  void FailOnce(Call call, std::function<bool()> when = {});
  std::size_t PendingFailures() const { return failures_.size(); }
  // Asked at every such call that no FailOnce made fail: whether it fails now. For fuzzing,
  // where the input decides each answer of the platform.
  void SetFailureChooser(std::function<bool(Call)> chooser) { chooser_ = std::move(chooser); }

  Timeline& Clock() { return timeline_; }
  const std::vector<HandleRecord>& Handles() const { return handles_; }
  std::vector<HandleRecord> OpenHandles() const;
  const std::vector<std::string>& Errors() const { return errors_; }
  std::size_t LivePreparsedData() const { return preparsed_.size(); }
  std::size_t LiveDeviceInfoSets() const;

  // hid::HidApi
  void HidD_GetHidGuid(hid::GUID* hidGuid) override;
  hid::HDEVINFO SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                     hid::HWND parent, hid::DWORD flags) override;
  hid::Result SetupDiEnumDeviceInterfaces(hid::HDEVINFO set, void* deviceInfoData,
                                          const hid::GUID* interfaceClassGuid,
                                          hid::DWORD memberIndex,
                                          hid::SP_DEVICE_INTERFACE_DATA* interfaceData) override;
  hid::Result SetupDiGetDeviceInterfaceDetailA(hid::HDEVINFO set,
                                               hid::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                               hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                               hid::DWORD detailSize, hid::DWORD* requiredSize,
                                               void* deviceInfoData) override;
  hid::Result SetupDiDestroyDeviceInfoList(hid::HDEVINFO set) override;
  hid::HANDLE CreateFileA(const char* fileName, hid::DWORD desiredAccess, hid::DWORD shareMode,
                          hid::SECURITY_ATTRIBUTES* securityAttributes,
                          hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                          hid::HANDLE templateFile) override;
  hid::Result HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) override;
  hid::Result HidD_GetPreparsedData(hid::HANDLE device,
                                    hid::PHIDP_PREPARSED_DATA* preparsedData) override;
  hid::NTSTATUS HidP_GetCaps(hid::PHIDP_PREPARSED_DATA preparsedData,
                             hid::HIDP_CAPS* capabilities) override;
  hid::Result HidD_FreePreparsedData(hid::PHIDP_PREPARSED_DATA preparsedData) override;
  hid::Result HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                              hid::ULONG reportBufferLength) override;
  hid::Result HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override;
  hid::Result HidD_GetProductString(hid::HANDLE device, void* buffer,
                                    hid::ULONG bufferLength) override;
  hid::Result HidD_GetSerialNumberString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override;
  hid::Result CloseHandle(hid::HANDLE object) override;
  void Sleep(hid::DWORD milliseconds) override;
  hid::DWORD GetLastError() override { return lastError_; }

 private:
  struct SetEntry {
    std::size_t device;
    std::uint64_t incarnation;
  };
  struct InfoSet {
    std::size_t number;
    bool live;
    std::vector<SetEntry> members;
  };
  enum class StringKind { Manufacturer, Product, Serial };

  InfoSet* FindSet(hid::HDEVINFO set, const char* call);
  const SetEntry* FindMember(InfoSet& set, const hid::SP_DEVICE_INTERFACE_DATA* data,
                             const char* call);
  // Fails the call as the platform does: zero, with the code GetLastError then gives.
  hid::Result Fail(hid::DWORD code) {
    lastError_ = code;
    return 0;
  }
  // A call on a usable handle that failed fails as the device refusing it; on an unusable
  // one, with the code Usable gave.
  hid::Result FailOn(const InterfaceState* state) {
    return state ? Fail(hid::kErrorGenFailure) : 0;
  }
  // The open handle's device as it is now; null, with the code GetLastError gives, when the
  // handle is not usable: a device that went away is kErrorDeviceNotConnected.
  const InterfaceState* Usable(hid::HANDLE handle, const char* call, HandleRecord** record);
  hid::Result QueryString(hid::HANDLE device, void* buffer, hid::ULONG bufferLength,
                          StringKind kind, const char* call);
  bool Injected(Call call);
  void Error(std::string what);
  // Puts the text `what()` gives on the timeline; it is built only when the timeline keeps it.
  template <typename Text>
  void Note(Text&& what) {
    if (timeline_.Recording()) timeline_.Record(what());
  }
  std::string Name(hid::HANDLE handle) const;

  Timeline& timeline_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::vector<HandleRecord> handles_;
  std::vector<InfoSet> sets_;
  std::vector<std::unique_ptr<PreparsedToken>> preparsed_;
  std::vector<std::string> errors_;
  struct PendingFailure {
    Call call;
    std::function<bool()> when;
  };
  std::vector<PendingFailure> failures_;
  std::function<bool(Call)> chooser_;
  std::function<void(hid::DWORD)> sleeper_;
  std::uint64_t reportCostMs_ = 0;
  hid::DWORD lastError_ = 0;
  bool classDevsFails_ = false;
};

// The HID interface class GUID the virtual platform answers with.
hid::GUID HidInterfaceClassGuid();

}  // namespace sim
