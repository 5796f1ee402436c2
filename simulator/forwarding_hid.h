// A HID platform that passes every call on to another: the base of the wrappers that watch
// or pace the virtual platform, each overriding only the calls it looks at.
#pragma once

#include "device_link/hid_api.h"

namespace sim {

class ForwardingHid : public hid::HidApi {
 public:
  // Keeps a reference and takes no ownership, so the wrapped platform must outlive this object.
  explicit ForwardingHid(hid::HidApi& next) : next_(next) {}

  void HidD_GetHidGuid(hid::GUID* hidGuid) override { next_.HidD_GetHidGuid(hidGuid); }
  hid::HDEVINFO SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                     hid::HWND parent, hid::DWORD flags) override {
    return next_.SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
  }
  hid::Result SetupDiEnumDeviceInterfaces(hid::HDEVINFO set, void* deviceInfoData,
                                          const hid::GUID* interfaceClassGuid,
                                          hid::DWORD memberIndex,
                                          hid::SP_DEVICE_INTERFACE_DATA* interfaceData) override {
    return next_.SetupDiEnumDeviceInterfaces(set, deviceInfoData, interfaceClassGuid, memberIndex,
                                             interfaceData);
  }
  hid::Result SetupDiGetDeviceInterfaceDetailA(hid::HDEVINFO set,
                                               hid::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                               hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                               hid::DWORD detailSize, hid::DWORD* requiredSize,
                                               void* deviceInfoData) override {
    return next_.SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, detailSize,
                                                  requiredSize, deviceInfoData);
  }
  hid::Result SetupDiDestroyDeviceInfoList(hid::HDEVINFO set) override {
    return next_.SetupDiDestroyDeviceInfoList(set);
  }
  hid::HANDLE CreateFileA(const char* fileName, hid::DWORD desiredAccess, hid::DWORD shareMode,
                          hid::SECURITY_ATTRIBUTES* securityAttributes,
                          hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                          hid::HANDLE templateFile) override {
    return next_.CreateFileA(fileName, desiredAccess, shareMode, securityAttributes,
                             creationDisposition, flagsAndAttributes, templateFile);
  }
  hid::Result HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) override {
    return next_.HidD_GetAttributes(device, attributes);
  }
  hid::Result HidD_GetPreparsedData(hid::HANDLE device,
                                    hid::PHIDP_PREPARSED_DATA* preparsedData) override {
    return next_.HidD_GetPreparsedData(device, preparsedData);
  }
  hid::NTSTATUS HidP_GetCaps(hid::PHIDP_PREPARSED_DATA preparsedData,
                             hid::HIDP_CAPS* capabilities) override {
    return next_.HidP_GetCaps(preparsedData, capabilities);
  }
  hid::Result HidD_FreePreparsedData(hid::PHIDP_PREPARSED_DATA preparsedData) override {
    return next_.HidD_FreePreparsedData(preparsedData);
  }
  hid::Result HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                              hid::ULONG reportBufferLength) override {
    return next_.HidD_SetFeature(device, reportBuffer, reportBufferLength);
  }
  hid::Result HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override {
    return next_.HidD_GetManufacturerString(device, buffer, bufferLength);
  }
  hid::Result HidD_GetProductString(hid::HANDLE device, void* buffer,
                                    hid::ULONG bufferLength) override {
    return next_.HidD_GetProductString(device, buffer, bufferLength);
  }
  hid::Result HidD_GetSerialNumberString(hid::HANDLE device, void* buffer,
                                         hid::ULONG bufferLength) override {
    return next_.HidD_GetSerialNumberString(device, buffer, bufferLength);
  }
  hid::Result CloseHandle(hid::HANDLE object) override { return next_.CloseHandle(object); }
  void Sleep(hid::DWORD milliseconds) override { next_.Sleep(milliseconds); }
  hid::DWORD GetLastError() override { return next_.GetLastError(); }

 private:
  hid::HidApi& next_;
};

}  // namespace sim
