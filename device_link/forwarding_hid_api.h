// A HID platform that passes every call on to another: the base of the wrappers that watch
// what the programs send (the console counts the answers a single pass does not look at),
// each overriding only the calls it looks at.
#pragma once

#include "device_link/hid_api.h"

namespace hid {

class ForwardingHidApi : public HidApi {
 public:
  explicit ForwardingHidApi(HidApi& next) : next_(next) {}

  void HidD_GetHidGuid(GUID* hidGuid) override { next_.HidD_GetHidGuid(hidGuid); }
  HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND parent,
                                DWORD flags) override {
    return next_.SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
  }
  Result SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfoData,
                                     const GUID* interfaceClassGuid, DWORD memberIndex,
                                     SP_DEVICE_INTERFACE_DATA* interfaceData) override {
    return next_.SetupDiEnumDeviceInterfaces(set, deviceInfoData, interfaceClassGuid, memberIndex,
                                             interfaceData);
  }
  Result SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                          DWORD detailSize, DWORD* requiredSize,
                                          void* deviceInfoData) override {
    return next_.SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, detailSize,
                                                  requiredSize, deviceInfoData);
  }
  Result SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
    return next_.SetupDiDestroyDeviceInfoList(set);
  }
  HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                     SECURITY_ATTRIBUTES* securityAttributes, DWORD creationDisposition,
                     DWORD flagsAndAttributes, HANDLE templateFile) override {
    return next_.CreateFileA(fileName, desiredAccess, shareMode, securityAttributes,
                             creationDisposition, flagsAndAttributes, templateFile);
  }
  Result HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) override {
    return next_.HidD_GetAttributes(device, attributes);
  }
  Result HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsedData) override {
    return next_.HidD_GetPreparsedData(device, preparsedData);
  }
  NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, HIDP_CAPS* capabilities) override {
    return next_.HidP_GetCaps(preparsedData, capabilities);
  }
  Result HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) override {
    return next_.HidD_FreePreparsedData(preparsedData);
  }
  Result HidD_SetFeature(HANDLE device, void* reportBuffer, ULONG reportBufferLength) override {
    return next_.HidD_SetFeature(device, reportBuffer, reportBufferLength);
  }
  Result HidD_GetManufacturerString(HANDLE device, void* buffer, ULONG bufferLength) override {
    return next_.HidD_GetManufacturerString(device, buffer, bufferLength);
  }
  Result HidD_GetProductString(HANDLE device, void* buffer, ULONG bufferLength) override {
    return next_.HidD_GetProductString(device, buffer, bufferLength);
  }
  Result HidD_GetSerialNumberString(HANDLE device, void* buffer, ULONG bufferLength) override {
    return next_.HidD_GetSerialNumberString(device, buffer, bufferLength);
  }
  Result CloseHandle(HANDLE object) override { return next_.CloseHandle(object); }
  void Sleep(DWORD milliseconds) override { next_.Sleep(milliseconds); }
  DWORD GetLastError() override { return next_.GetLastError(); }

 private:
  HidApi& next_;
};

}  // namespace hid
