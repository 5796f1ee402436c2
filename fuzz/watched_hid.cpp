/*
 * Notes each watched call and then forwards it with its arguments unchanged, so the program meets
 * the same platform answers as it would unwatched. The reports and attribute reads pile up in call
 * order for a check after the run.
 */
#include "fuzz/watched_hid.h"

namespace fuzzing {

// Only records the name: a late call still goes through, and one name is added per late call,
// repeats included.
void WatchedHid::MustBeOpen(const char* call) {
  if (!windowOpen_()) afterClose_.emplace_back(call);
}

hid::HDEVINFO WatchedHid::SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                               hid::HWND parent, hid::DWORD flags) {
  MustBeOpen("SetupDiGetClassDevsA");
  return ForwardingHidApi::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
}

hid::HANDLE WatchedHid::CreateFileA(const char* fileName, hid::DWORD desiredAccess,
                                    hid::DWORD shareMode,
                                    hid::SECURITY_ATTRIBUTES* securityAttributes,
                                    hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                                    hid::HANDLE templateFile) {
  MustBeOpen("CreateFileA");
  return ForwardingHidApi::CreateFileA(fileName, desiredAccess, shareMode, securityAttributes,
                                       creationDisposition, flagsAndAttributes, templateFile);
}

hid::Result WatchedHid::HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) {
  const hid::Result result = ForwardingHidApi::HidD_GetAttributes(device, attributes);
  // Read after forwarding, since the call fills the structure; failed reads are kept too, with
  // their result. The report count places the read among the sends: after three reports it stores
  // 3.
  if (attributes)
    attributeReads_.push_back(
        {reports_.size(), result, attributes->VendorID, attributes->ProductID});
  return result;
}

hid::Result WatchedHid::HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                                        hid::ULONG reportBufferLength) {
  MustBeOpen("HidD_SetFeature");
  SentReport sent;
  // Copied before forwarding, because the platform gets a writable buffer. A null buffer leaves
  // the bytes empty, yet the attempt is still recorded.
  if (reportBuffer) {
    const auto* bytes = static_cast<const std::uint8_t*>(reportBuffer);
    sent.bytes.assign(bytes, bytes + reportBufferLength);
  }
  const hid::Result result =
      ForwardingHidApi::HidD_SetFeature(device, reportBuffer, reportBufferLength);
  // Any non-zero result counts as accepted; refused reports are kept as well.
  sent.accepted = result != 0;
  reports_.push_back(std::move(sent));
  return result;
}

hid::Result WatchedHid::HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                                   hid::ULONG bufferLength) {
  MustBeOpen("HidD_GetManufacturerString");
  return ForwardingHidApi::HidD_GetManufacturerString(device, buffer, bufferLength);
}

void WatchedHid::Sleep(hid::DWORD milliseconds) {
  MustBeOpen("Sleep");
  ForwardingHidApi::Sleep(milliseconds);
}

}  // namespace fuzzing
