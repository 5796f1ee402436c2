/*
 * Plays the Windows device listing, file and HID calls over a list of device objects, and keeps
 * the caller's misuse as errors beside each call's result. Control runs from a set of present
 * devices to a member's path, then to a handle, and through the handle to the queries and reports.
 * Sets and handles store a device's index and its incarnation, and later calls compare these with
 * the device's view at the timeline's present time, so a device that restarted no longer answers
 * through what was obtained before. The clock is moved here by Sleep and by sending a feature
 * report.
 */
#include "simulator/virtual_hid.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace sim {
namespace {

// Both the size a caller is told and the place the path is copied to count from this offset, so
// they must go on using the same one.
constexpr std::size_t kPathOffset = offsetof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// Handles and device information sets are numbers from 1 with a kind in the two low bits, so
// however many are opened the two kinds never meet, and neither is ever 0 or
// INVALID_HANDLE_VALUE (all bits set, kind 3).
constexpr std::uintptr_t kHandleKind = 1;
constexpr std::uintptr_t kSetKind = 2;
constexpr std::uintptr_t kKindMask = 3;
constexpr std::uintptr_t kLargestNumber = (~std::uintptr_t{0} >> 2) - 1;

// Number 3 becomes 13 as a handle (12 | 1) and 14 as a set (12 | 2).
std::uintptr_t Tagged(std::size_t number, std::uintptr_t kind) {
  return (static_cast<std::uintptr_t>(number) << 2) | kind;
}

// The number carried by a value of the given kind, or 0 when it is not of that kind.
std::size_t Untagged(std::uintptr_t value, std::uintptr_t kind) {
  // A set passed where a handle belongs stops here: 14 & 3 is 2, not 1, so the result is 0, which
  // no opened item has.
  if ((value & kKindMask) != kind) return 0;
  const std::uintptr_t number = value >> 2;
  return number <= kLargestNumber ? static_cast<std::size_t>(number) : 0;
}

hid::HANDLE HandleFor(std::size_t number) {
  return reinterpret_cast<hid::HANDLE>(Tagged(number, kHandleKind));
}

std::size_t NumberOf(hid::HANDLE handle) {
  return Untagged(reinterpret_cast<std::uintptr_t>(handle), kHandleKind);
}

// The digits are a minimum: 0x12 gives "0x0012" with 4 and "0x12" with 2. The width holds for the
// next output only, so it has to be set after the prefix is written.
std::string Hex(std::uint32_t value, int digits) {
  std::ostringstream out;
  out << "0x" << std::uppercase << std::hex;
  out.width(digits);
  out.fill('0');
  out << value;
  return out.str();
}

}  // namespace

// The caller holds this only as an opaque pointer. The report length is copied when the token is
// made, so it stays that of the mode the device was in then.
struct PreparsedToken {
  std::size_t device;
  std::uint64_t incarnation;
  std::uint16_t featureReportLength;
};

// HidD_GetHidGuid hands this value out, and the listing calls compare what they are given against
// it.
hid::GUID HidInterfaceClassGuid() {
  return {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

VirtualHid::VirtualHid(Timeline& timeline) : timeline_(timeline) {}
// Defined below PreparsedToken because destroying the tokens in preparsed_ needs the complete
// type.
VirtualHid::~VirtualHid() = default;

// Sets, handles and tokens refer to a device by its index in devices_, so removing or reordering
// entries there would make them point at another device.
FixedInterface& VirtualHid::AddInterface(InterfaceState state) {
  return Add(std::make_shared<FixedInterface>(std::move(state)));
}

// These are copies: a handle closed later still reads as open in a list taken earlier.
std::vector<HandleRecord> VirtualHid::OpenHandles() const {
  std::vector<HandleRecord> out;
  for (const auto& h : handles_)
    if (h.open) out.push_back(h);
  return out;
}

std::size_t VirtualHid::LiveDeviceInfoSets() const {
  return static_cast<std::size_t>(
      std::count_if(sets_.begin(), sets_.end(), [](const InfoSet& s) { return s.live; }));
}

// Without a condition the failure hits the next such call. Two entries for the same call fail two
// calls, one each.
void VirtualHid::FailOnce(Call call, std::function<bool()> when) {
  failures_.push_back({call, std::move(when)});
}

// Says whether this call is to fail, and uses up the pending failure that made it so. Most callers
// test it last in their condition, so that a call failing for another reason leaves the pending
// failure for a later one.
bool VirtualHid::Injected(Call call) {
  // The condition runs while failures_ is being walked, so it must not add a failure itself. An
  // entry whose condition does not hold yet stays pending.
  const auto it = std::find_if(failures_.begin(), failures_.end(), [&](const PendingFailure& f) {
    return f.call == call && (!f.when || f.when());
  });
  // The chooser is asked only when no pending failure applies, and it is not used up.
  if (it == failures_.end()) return chooser_ && chooser_(call);
  failures_.erase(it);
  return true;
}

// Records misuse without ending the call: each caller decides its own result afterwards. The note
// has to come first, because the move empties the text.
void VirtualHid::Error(std::string what) {
  Note([&] { return "ERROR " + what; });
  errors_.push_back(std::move(what));
}

// The invalid handle is tested first since it carries no number and would otherwise read as
// "bad-handle".
std::string VirtualHid::Name(hid::HANDLE handle) const {
  if (handle == hid::InvalidHandle()) return "INVALID";
  const std::size_t n = NumberOf(handle);
  return n > 0 ? "h" + std::to_string(n) : "bad-handle";
}

void VirtualHid::HidD_GetHidGuid(hid::GUID* hidGuid) {
  Note([] { return std::string("HidD_GetHidGuid"); });
  if (!hidGuid) return Error("HidD_GetHidGuid: no GUID buffer");
  *hidGuid = HidInterfaceClassGuid();
}

hid::HDEVINFO VirtualHid::SetupDiGetClassDevsA(const hid::GUID* classGuid, const char* enumerator,
                                               hid::HWND parent, hid::DWORD flags) {
  // Wrong arguments are recorded, but the listing still goes ahead and can return a usable set.
  if (!classGuid || !(*classGuid == HidInterfaceClassGuid()))
    Error("SetupDiGetClassDevsA: not the HID class GUID");
  if (enumerator || parent) Error("SetupDiGetClassDevsA: enumerator or window given");
  if (flags != (hid::kDigcfPresent | hid::kDigcfDeviceInterface))
    Error("SetupDiGetClassDevsA: flags " + Hex(flags, 2));
  if (classDevsFails_ || Injected(Call::GetClassDevs)) {
    Note([] { return std::string("SetupDiGetClassDevsA -> INVALID"); });
    return hid::InvalidDeviceInfoSet();
  }
  // The number is the set's position plus one, which FindSet relies on, so sets are never taken
  // out of sets_.
  InfoSet set{sets_.size() + 1, true, {}};
  // The members are fixed now. A device that appears later is missing from this set, and one that
  // vanishes keeps its place, so the other indices do not shift.
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const DeviceView view = devices_[i]->ViewAt(timeline_.Now());
    if (view.state) set.members.push_back({i, view.incarnation});
  }
  Note([&] {
    return "SetupDiGetClassDevsA -> set" + std::to_string(set.number) + " (" +
           std::to_string(set.members.size()) + " present)";
  });
  sets_.push_back(std::move(set));
  return reinterpret_cast<hid::HDEVINFO>(Tagged(sets_.back().number, kSetKind));
}

// Turns the caller's value into a live set, or null. The pointer goes into sets_, so it must not
// be kept across another listing, which may move the elements.
VirtualHid::InfoSet* VirtualHid::FindSet(hid::HDEVINFO set, const char* call) {
  // This is what a failed listing returned, so passing it on fails the call without counting as
  // misuse.
  if (set == hid::InvalidDeviceInfoSet()) return nullptr;
  const std::size_t number = Untagged(reinterpret_cast<std::uintptr_t>(set), kSetKind);
  if (number == 0 || number > sets_.size()) {
    Error(std::string(call) + ": unknown device information set");
    return nullptr;
  }
  InfoSet& s = sets_[number - 1];
  if (!s.live) {
    Error(std::string(call) + ": device information set used after it was destroyed");
    return nullptr;
  }
  return &s;
}

hid::Result VirtualHid::SetupDiEnumDeviceInterfaces(hid::HDEVINFO set, void* deviceInfoData,
                                                    const hid::GUID* interfaceClassGuid,
                                                    hid::DWORD memberIndex,
                                                    hid::SP_DEVICE_INTERFACE_DATA* data) {
  const auto call = [&] {
    return "SetupDiEnumDeviceInterfaces(" + std::to_string(memberIndex) + ")";
  };
  if (deviceInfoData) Error(call() + ": device info element given");
  if (!interfaceClassGuid || !(*interfaceClassGuid == HidInterfaceClassGuid()))
    Error(call() + ": not the HID class GUID");
  // Looked up before the structure is checked, so a bad set is recorded even when cbSize is wrong
  // too.
  InfoSet* s = FindSet(set, "SetupDiEnumDeviceInterfaces");
  if (!data || data->cbSize != sizeof(hid::SP_DEVICE_INTERFACE_DATA)) {
    Error(call() + ": interface data cbSize not set");
    Note([&] { return call() + " -> 0"; });
    return Fail(hid::kErrorInvalidParameter);
  }
  // The index just past the end is how a caller learns that the list is over: with two members, 0
  // and 1 succeed and 2 gives kErrorNoMoreItems. A bad set gives kErrorInvalidHandle instead.
  if (!s || memberIndex >= s->members.size()) {
    Note([&] { return call() + " -> 0"; });
    return Fail(s ? hid::kErrorNoMoreItems : hid::kErrorInvalidHandle);
  }
  data->InterfaceClassGuid = HidInterfaceClassGuid();
  data->Flags = 1;
  // Carries the member's place to the detail call. It is the index plus one, so a structure that
  // was only zeroed names no member.
  data->Reserved = memberIndex + 1;
  Note([&] { return call() + " -> 1"; });
  return 1;
}

const VirtualHid::SetEntry* VirtualHid::FindMember(InfoSet& set,
                                                   const hid::SP_DEVICE_INTERFACE_DATA* data,
                                                   const char* call) {
  if (!data || data->Reserved == 0 || data->Reserved > set.members.size()) {
    Error(std::string(call) + ": interface data not from this set");
    return nullptr;
  }
  return &set.members[data->Reserved - 1];
}

hid::Result VirtualHid::SetupDiGetDeviceInterfaceDetailA(
    hid::HDEVINFO set, hid::SP_DEVICE_INTERFACE_DATA* interfaceData,
    hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, hid::DWORD detailSize, hid::DWORD* requiredSize,
    void* deviceInfoData) {
  const char* call = "SetupDiGetDeviceInterfaceDetailA";
  if (deviceInfoData) Error(std::string(call) + ": device info element given");
  InfoSet* s = FindSet(set, call);
  const SetEntry* member = s ? FindMember(*s, interfaceData, call) : nullptr;
  const DeviceView view = member ? devices_[member->device]->ViewAt(timeline_.Now()) : DeviceView{};
  const auto tag = [&] { return std::string(call) + "(size=" + std::to_string(detailSize) + ")"; };
  // Without a member the view has no state, and the first test keeps the null pointer from being
  // read. A different incarnation counts as gone, even if the device is back under the same path.
  if (!view.state || view.incarnation != member->incarnation) {
    Note([&] { return tag() + " -> 0 (gone)"; });
    return Fail(hid::kErrorDeviceNotConnected);
  }
  const InterfaceState& st = *view.state;
  // The terminator counts too: a path of 54 characters needs kPathOffset + 55 bytes.
  const std::size_t needed = kPathOffset + st.path.size() + 1;
  // The size query: it returns 0 even when it works, and the answer is in requiredSize. A fault
  // can put another size there, and a negative one leaves the caller's value untouched.
  if (!detail) {
    if (detailSize != 0) Error(std::string(call) + ": size without buffer");
    if (requiredSize) {
      if (!st.faults.sizeQueryReports)
        *requiredSize = static_cast<hid::DWORD>(needed);
      else if (*st.faults.sizeQueryReports >= 0)
        *requiredSize = static_cast<hid::DWORD>(*st.faults.sizeQueryReports);
    }
    Note([&] {
      return tag() + " -> 0 needed=" + (requiredSize ? std::to_string(*requiredSize) : "?");
    });
    return Fail(hid::kErrorInsufficientBuffer);
  }
  // cbSize may be read only when the buffer is large enough to hold it, hence the order here and
  // the same test in the message.
  if (detailSize < sizeof(hid::DWORD) ||
      detail->cbSize != sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    Error(std::string(call) + ": detail cbSize " +
          (detailSize < sizeof(hid::DWORD) ? "unreadable" : std::to_string(detail->cbSize)));
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidParameter);
  }
  if (st.faults.detailFails || detailSize < needed) {
    if (requiredSize) *requiredSize = static_cast<hid::DWORD>(needed);
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInsufficientBuffer);
  }
  std::memcpy(reinterpret_cast<char*>(detail) + kPathOffset, st.path.c_str(), st.path.size() + 1);
  if (requiredSize) *requiredSize = static_cast<hid::DWORD>(needed);
  Note([&] { return tag() + " -> 1"; });
  return 1;
}

hid::Result VirtualHid::SetupDiDestroyDeviceInfoList(hid::HDEVINFO set) {
  if (set == hid::InvalidDeviceInfoSet()) {
    Note([] { return std::string("SetupDiDestroyDeviceInfoList(INVALID) -> 0"); });
    return 0;
  }
  InfoSet* s = FindSet(set, "SetupDiDestroyDeviceInfoList");
  if (!s) return 0;
  // Marked, not erased: positions stay valid, and a later use can be told from a set that never
  // existed.
  s->live = false;
  Note([&] { return "SetupDiDestroyDeviceInfoList(set" + std::to_string(s->number) + ")"; });
  return 1;
}

hid::HANDLE VirtualHid::CreateFileA(const char* fileName, hid::DWORD desiredAccess,
                                    hid::DWORD shareMode,
                                    hid::SECURITY_ATTRIBUTES* securityAttributes,
                                    hid::DWORD creationDisposition, hid::DWORD flagsAndAttributes,
                                    hid::HANDLE templateFile) {
  const std::string path = fileName ? fileName : "";
  // Compared as a whole: the overlapped flag together with any other flag counts as wrong flags,
  // not as an overlapped open.
  const bool overlapped = flagsAndAttributes == hid::kFileFlagOverlapped;
  bool wrongMode = false;
  // A wrong mode does not stop the open. The handle is given out with the mark, and Usable then
  // refuses it with kErrorAccessDenied, so the failure shows at the first use.
  const auto wrong = [&](std::string what) {
    wrongMode = true;
    Error("CreateFileA: " + std::move(what));
  };
  if (desiredAccess != (hid::kGenericRead | hid::kGenericWrite))
    wrong("access " + Hex(desiredAccess, 8));
  if (shareMode != (hid::kFileShareRead | hid::kFileShareWrite))
    wrong("sharing " + Hex(shareMode, 1));
  if (creationDisposition != hid::kOpenExisting) wrong("not OPEN_EXISTING");
  if (flagsAndAttributes != 0 && !overlapped) wrong("flags " + Hex(flagsAndAttributes, 8));
  if (templateFile) wrong("template given");
  // Recorded only; unlike the checks above, it does not mark the handle.
  if (!securityAttributes || securityAttributes->nLength != sizeof(hid::SECURITY_ATTRIBUTES))
    Error("CreateFileA: security attributes length");
  const auto tag = [&] {
    return "CreateFileA(\"" + path + "\", " + (overlapped ? "overlapped" : "plain") + ")";
  };
  // Asked before the path is looked up, so a pending failure is used up even if no device has this
  // path.
  const bool injected = Injected(overlapped ? Call::CreateFileOverlapped : Call::CreateFilePlain);
  // No interface of that name, as for one that went away since it was listed.
  lastError_ = injected ? hid::kErrorGenFailure : hid::kErrorFileNotFound;
  for (std::size_t i = 0; i < devices_.size() && !injected; ++i) {
    const DeviceView view = devices_[i]->ViewAt(timeline_.Now());
    // An empty path never matches, not even an interface whose own path is empty.
    if (!view.state || view.state->path != path || path.empty()) continue;
    // A refusal ends the search; a later device with the same path is not tried.
    if (view.state->faults.openRefused ||
        (overlapped && view.state->faults.overlappedOpenRefused)) {
      lastError_ = hid::kErrorAccessDenied;
      break;
    }
    // As with sets, the number is the position in handles_ plus one, so closed records have to
    // stay in the list.
    const std::size_t number = handles_.size() + 1;
    handles_.push_back(
        {static_cast<int>(number), i, view.incarnation, path, overlapped, true, 0, wrongMode});
    Note([&] { return tag() + " -> h" + std::to_string(number); });
    return HandleFor(number);
  }
  Note([&] { return tag() + " -> INVALID"; });
  return hid::InvalidHandle();
}

// Resolves a handle to the state of the device behind it now, or null with the reason in
// lastError_. The record is filled in as soon as the handle is known, even if the result is null,
// so callers can still judge which kind of handle was used. After a success lastError_ still says
// kErrorInvalidHandle.
const InterfaceState* VirtualHid::Usable(hid::HANDLE handle, const char* call,
                                         HandleRecord** record) {
  *record = nullptr;
  lastError_ = hid::kErrorInvalidHandle;
  if (handle == hid::InvalidHandle()) return nullptr;  // a refused open: the call just fails
  const std::size_t n = NumberOf(handle);
  if (n == 0 || n > handles_.size()) {
    Error(std::string(call) + ": unknown handle");
    return nullptr;
  }
  HandleRecord& h = handles_[n - 1];
  *record = &h;
  if (!h.open) {
    Error(std::string(call) + ": h" + std::to_string(n) + " used after release");
    return nullptr;
  }
  if (h.wrongMode) {
    lastError_ = hid::kErrorAccessDenied;
    return nullptr;
  }
  const DeviceView view = devices_[h.device]->ViewAt(timeline_.Now());
  // A handle opened in incarnation 1 stays dead once the device is back as incarnation 2; the
  // caller has to open it again.
  if (!view.state || view.incarnation != h.incarnation) {
    lastError_ = hid::kErrorDeviceNotConnected;  // the device went away
    return nullptr;
  }
  return view.state;
}

hid::Result VirtualHid::HidD_GetAttributes(hid::HANDLE device, hid::HIDD_ATTRIBUTES* attributes) {
  HandleRecord* rec = nullptr;
  const InterfaceState* st = Usable(device, "HidD_GetAttributes", &rec);
  const auto tag = [&] { return "HidD_GetAttributes(" + Name(device) + ")"; };
  // Tested after the handle, so misuse of the handle is recorded as well, but a wrong Size decides
  // the error code.
  if (!attributes || attributes->Size != sizeof(hid::HIDD_ATTRIBUTES)) {
    Error("HidD_GetAttributes: Size not set");
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidParameter);
  }
  if (!st || st->faults.attributesFail || Injected(Call::GetAttributes)) {
    Note([&] { return tag() + " -> 0"; });
    return FailOn(st);
  }
  attributes->VendorID = st->vendorId;
  attributes->ProductID = st->productId;
  attributes->VersionNumber = st->version;
  Note([&] { return tag() + " -> 1 " + Hex(st->vendorId, 4) + ":" + Hex(st->productId, 4); });
  return 1;
}

hid::Result VirtualHid::HidD_GetPreparsedData(hid::HANDLE device,
                                              hid::PHIDP_PREPARSED_DATA* preparsedData) {
  HandleRecord* rec = nullptr;
  const InterfaceState* st = Usable(device, "HidD_GetPreparsedData", &rec);
  const auto tag = [&] { return "HidD_GetPreparsedData(" + Name(device) + ")"; };
  if (!preparsedData) Error("HidD_GetPreparsedData: no output");
  // Only for a usable handle; with an unusable one the next branch answers with the handle's own
  // reason.
  if (st && !preparsedData) {
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidParameter);
  }
  if (!st || st->faults.preparsedFails || Injected(Call::GetPreparsedData)) {
    Note([&] { return tag() + " -> 0"; });
    return FailOn(st);
  }
  // Each token has its own allocation, so the pointer the caller holds stays valid when the vector
  // grows. It lasts until HidD_FreePreparsedData.
  preparsed_.push_back(std::make_unique<PreparsedToken>(
      PreparsedToken{rec->device, rec->incarnation, st->featureReportLength}));
  *preparsedData = preparsed_.back().get();
  Note([&] { return tag() + " -> 1"; });
  return 1;
}

hid::NTSTATUS VirtualHid::HidP_GetCaps(hid::PHIDP_PREPARSED_DATA preparsedData,
                                       hid::HIDP_CAPS* capabilities) {
  // Compared by address only, so a foreign or freed pointer is turned down without being read.
  const auto it = std::find_if(preparsed_.begin(), preparsed_.end(),
                               [&](const auto& p) { return p.get() == preparsedData; });
  if (it == preparsed_.end()) {
    Error("HidP_GetCaps: preparsed data not obtained from HidD_GetPreparsedData");
    Note([] { return std::string("HidP_GetCaps -> invalid"); });
    return hid::kHidpStatusInvalidPreparsedData;
  }
  if (!capabilities) {
    Error("HidP_GetCaps: no output");
    return hid::kHidpStatusInvalidPreparsedData;
  }
  // The present state is read for the fault alone. The length below comes from the token, so the
  // call also works after the device has gone.
  const DeviceView view = devices_[(*it)->device]->ViewAt(timeline_.Now());
  const bool fails = (view.state && view.state->faults.capsFail) || Injected(Call::GetCaps);
  if (fails) {
    Note([] { return std::string("HidP_GetCaps -> invalid"); });
    return hid::kHidpStatusInvalidPreparsedData;
  }
  *capabilities = hid::HIDP_CAPS{};
  // 0xFF00 lies in the range the HID standard leaves to vendors. Fields not set here stay zero
  // from the line above.
  capabilities->UsagePage = 0xFF00;
  capabilities->Usage = 1;
  capabilities->FeatureReportByteLength = (*it)->featureReportLength;
  Note([&] { return "HidP_GetCaps -> feature " + std::to_string((*it)->featureReportLength); });
  return hid::kHidpStatusSuccess;
}

hid::Result VirtualHid::HidD_FreePreparsedData(hid::PHIDP_PREPARSED_DATA preparsedData) {
  const auto it = std::find_if(preparsed_.begin(), preparsed_.end(),
                               [&](const auto& p) { return p.get() == preparsedData; });
  if (it == preparsed_.end()) {
    Error("HidD_FreePreparsedData: preparsed data not obtained or freed twice");
    Note([] { return std::string("HidD_FreePreparsedData -> 0"); });
    return 0;
  }
  // This destroys the token, so freeing it a second time finds nothing and is recorded as an
  // error.
  preparsed_.erase(it);
  Note([] { return std::string("HidD_FreePreparsedData -> 1"); });
  return 1;
}

hid::Result VirtualHid::HidD_SetFeature(hid::HANDLE device, void* reportBuffer,
                                        hid::ULONG reportBufferLength) {
  HandleRecord* rec = nullptr;
  const InterfaceState* st = Usable(device, "HidD_SetFeature", &rec);
  const auto* bytes = static_cast<const std::uint8_t*>(reportBuffer);
  const bool empty = !reportBuffer || reportBufferLength == 0;
  // The report ID is the first byte, read only when the report has one.
  const auto tag = [&] {
    return "HidD_SetFeature(" + Name(device) + ", len=" + std::to_string(reportBufferLength) +
           (empty ? "" : ", id=" + Hex(bytes[0], 2)) + ")";
  };
  if (empty) {
    Error("HidD_SetFeature: empty report");
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidParameter);
  }
  if (rec && rec->overlapped) Error("HidD_SetFeature: sent on the overlapped query handle");
  // Sending takes time even if it then fails, though an empty report costs none. The handle was
  // checked before the clock moved; the device is asked with the new time, so it may have changed
  // mode in between.
  timeline_.Advance(reportCostMs_);
  if (!st || Injected(Call::SetFeature)) {
    Note([&] { return tag() + " -> 0"; });
    return FailOn(st);
  }
  const bool accepted = devices_[rec->device]->SetFeature(
      timeline_.Now(), std::span<const std::uint8_t>(bytes, reportBufferLength));
  Note([&] { return tag() + (accepted ? " -> 1" : " -> 0"); });
  // A report the device refuses stalls the control transfer.
  return accepted ? 1 : Fail(hid::kErrorGenFailure);
}

// The three string calls share this path; the kind selects the fault, the injected failure and the
// text. Using the wrong handle or length is recorded but does not make the query fail.
hid::Result VirtualHid::QueryString(hid::HANDLE device, void* buffer, hid::ULONG bufferLength,
                                    StringKind kind, const char* call) {
  HandleRecord* rec = nullptr;
  const InterfaceState* st = Usable(device, call, &rec);
  const auto tag = [&] {
    return std::string(call) + "(" + Name(device) + ", " + std::to_string(bufferLength) + ")";
  };
  if (rec && !rec->overlapped) Error(std::string(call) + ": asked on the feature handle");
  // The callers offer the first 100 bytes of their buffer; a longer length lets a long device
  // string run past what they own.
  if (bufferLength != hid::kStringQueryBytes)
    Error(std::string(call) + ": buffer length " + std::to_string(bufferLength) + ", not " +
          std::to_string(hid::kStringQueryBytes));
  const Call injectedAs = kind == StringKind::Manufacturer ? Call::ManufacturerString
                          : kind == StringKind::Product    ? Call::ProductString
                                                           : Call::SerialNumberString;
  const bool fails = !st || !buffer ||
                     (kind == StringKind::Manufacturer && st->faults.manufacturerFails) ||
                     (kind == StringKind::Product && st->faults.productFails) ||
                     (kind == StringKind::Serial && st->faults.serialFails) || Injected(injectedAs);
  if (fails) {
    Note([&] { return tag() + " -> 0"; });
    return st && !buffer ? Fail(hid::kErrorInvalidParameter) : FailOn(st);
  }
  const std::u16string& text = kind == StringKind::Manufacturer ? st->manufacturer
                               : kind == StringKind::Product    ? st->product
                                                                : st->serial;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Whole UTF-16 units only, cut without an error. In 100 bytes, 49 units leave room for the
  // terminator (98 + 2), while 50 or more fill the buffer and it ends without one.
  const std::size_t units = std::min<std::size_t>(text.size(), bufferLength / 2);
  for (std::size_t i = 0; i < units; ++i) {
    // Low byte first, written byte by byte, so the caller's buffer needs no alignment.
    out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  if (2 * units + 2 <= bufferLength) {
    out[2 * units] = 0;
    out[2 * units + 1] = 0;
  }
  Note([&] { return tag() + " -> 1"; });
  return 1;
}

hid::Result VirtualHid::HidD_GetManufacturerString(hid::HANDLE device, void* buffer,
                                                   hid::ULONG bufferLength) {
  return QueryString(device, buffer, bufferLength, StringKind::Manufacturer,
                     "HidD_GetManufacturerString");
}

hid::Result VirtualHid::HidD_GetProductString(hid::HANDLE device, void* buffer,
                                              hid::ULONG bufferLength) {
  return QueryString(device, buffer, bufferLength, StringKind::Product, "HidD_GetProductString");
}

hid::Result VirtualHid::HidD_GetSerialNumberString(hid::HANDLE device, void* buffer,
                                                   hid::ULONG bufferLength) {
  return QueryString(device, buffer, bufferLength, StringKind::Serial,
                     "HidD_GetSerialNumberString");
}

hid::Result VirtualHid::CloseHandle(hid::HANDLE object) {
  const auto tag = [&] { return "CloseHandle(" + Name(object) + ")"; };
  // Stricter than the other calls, which let the invalid handle fail quietly: closing it is
  // recorded as misuse.
  if (object == hid::InvalidHandle()) {
    Error("CloseHandle: INVALID_HANDLE_VALUE closed");
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidHandle);
  }
  const std::size_t n = NumberOf(object);
  if (n == 0 || n > handles_.size()) {
    Error("CloseHandle: unknown handle");
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidHandle);
  }
  HandleRecord& h = handles_[n - 1];
  // Counted before the open test, so a second release shows in the record as 2.
  ++h.releases;
  if (!h.open) {
    Error("CloseHandle: h" + std::to_string(n) + " released twice");
    Note([&] { return tag() + " -> 0"; });
    return Fail(hid::kErrorInvalidHandle);
  }
  h.open = false;
  Note([&] { return tag() + " -> 1"; });
  return 1;
}

// The note comes before the clock moves, and sleeper_ runs after it, so sleeper_ sees the time at
// the end of the sleep.
void VirtualHid::Sleep(hid::DWORD milliseconds) {
  Note([&] { return "Sleep(" + std::to_string(milliseconds) + ")"; });
  timeline_.Advance(milliseconds);
  if (sleeper_) sleeper_(milliseconds);
}

}  // namespace sim
