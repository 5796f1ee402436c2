#include "device_link/platform/hidraw_hid_api.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/file_snapshot.h"
#include "base/posix/unique_fd.h"
#include "base/text.h"
#include "device_link/platform/report_descriptor.h"

namespace hid {
namespace hidraw {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point that DecodeSequence has accepted. Above 0xFFFF it is split into a surrogate
// pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200
// give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Stores the low byte first whatever the host's byte order. The caller must have checked that two
// bytes are free at the offset.
void PutUnit(std::span<std::uint8_t> buffer, std::size_t offset, char16_t unit) {
  buffer[offset] = static_cast<std::uint8_t>(unit & 0xFF);
  buffer[offset + 1] = static_cast<std::uint8_t>(unit >> 8);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (const auto sequence = base::Utf8SequenceAt(utf8.substr(pos))) {
      AppendUtf16(out, sequence->code);
      pos += sequence->length;
      continue;
    }
    // Skip the bad lead and whatever continuation bytes follow it.
    out.push_back(kReplacement);
    ++pos;
    while (pos < utf8.size() && (static_cast<std::uint8_t>(utf8[pos]) & 0xC0) == 0x80) ++pos;
  }
  return out;
}

std::size_t WriteUtf16Le(std::u16string_view text, std::span<std::uint8_t> buffer) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool pair = IsHighSurrogate(text[i]) && i + 1 < text.size();
    const std::size_t need = pair ? 4 : 2;
    // With a 5-byte buffer and a text of one plain unit and a surrogate pair, the plain unit takes
    // 2 bytes, the pair needs 4 of the remaining 3, and the loop stops. The terminator then goes
    // into bytes 2 and 3, and the result is 2, since the terminator is not counted.
    if (buffer.size() - written < need) break;
    PutUnit(buffer, written, text[i]);
    written += 2;
    if (pair) {
      PutUnit(buffer, written, text[++i]);
      written += 2;
    }
  }
  if (buffer.size() - written >= 2) PutUnit(buffer, written, 0);
  return written;
}

Result WriteInterfaceDetail(std::string_view devicePath, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                            DWORD detailSize, DWORD* requiredSize) {
  constexpr std::size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const std::size_t needed = kPathOffset + devicePath.size() + 1;
  if (needed > UINT32_MAX) return 0;
  // Set ahead of the buffer checks, so a first call without a buffer returns 0 and still learns
  // how much to allocate. For /dev/hidraw0 that is the path's offset plus 13 bytes.
  if (requiredSize != nullptr) *requiredSize = static_cast<DWORD>(needed);
  if (detail == nullptr || detailSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return 0;
  // cbSize may be read only now that detailSize has shown the whole fixed structure to be present;
  // the caller must have filled it in beforehand.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return 0;
  if (detailSize < needed) return 0;
  auto* bytes = reinterpret_cast<char*>(detail);
  std::memcpy(bytes + kPathOffset, devicePath.data(), devicePath.size());
  bytes[kPathOffset + devicePath.size()] = '\0';
  return 1;
}

DWORD WindowsErrorOf(int error) {
  switch (error) {
    case ENODEV:     // the hidraw node outlived its device
    case ENXIO:      // no device behind the node any more
    case ESHUTDOWN:  // the USB device is being disconnected
    case ENOENT:     // its endpoint is gone
      return kErrorDeviceNotConnected;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case EBUSY:
      return kErrorSharingViolation;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
    case EMSGSIZE:
    case EFAULT:
      return kErrorInvalidParameter;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    default:  // EPIPE (a stall: the device refused), EIO, EPROTO and the rest
      return kErrorGenFailure;
  }
}

std::optional<std::uint16_t> ParseBcdDevice(std::string_view text) {
  if (text.size() > 4) return std::nullopt;
  const auto value = base::HexValue(text);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<unsigned> HidrawNodeNumber(std::string_view nodeOrName) {
  const auto slash = nodeOrName.rfind('/');
  if (slash != std::string_view::npos) nodeOrName.remove_prefix(slash + 1);
  constexpr std::string_view kPrefix = "hidraw";
  if (!nodeOrName.starts_with(kPrefix)) return std::nullopt;
  nodeOrName.remove_prefix(kPrefix.size());
  // Nine digits reach at most 999,999,999, so the sum below cannot overflow 32 bits. A bare
  // "hidraw" without digits has no number.
  if (nodeOrName.empty() || nodeOrName.size() > 9) return std::nullopt;
  unsigned n = 0;
  for (const char c : nodeOrName) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::optional<std::vector<std::uint8_t>> ReadDescriptorFile(const std::string& path,
                                                            std::size_t size) {
  if (size == 0 || size > kMaxDescriptorBytes) return std::nullopt;
  base::FileSnapshot file = base::ReadRegularFile(path, size);
  // The length is compared again after reading, so a file that holds fewer bytes than the node
  // reported gives nothing instead of a partial descriptor.
  if (file.status != base::SnapshotStatus::Ok || file.bytes.size() != size) return std::nullopt;
  return std::move(file.bytes);
}

}  // namespace hidraw

namespace {

// {4D1E55B2-F16F-11CF-88CB-001111000030}, the HID interface class.
constexpr GUID kHidInterfaceClass{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr DWORD kInterfaceActive = 0x1;  // SPINT_ACTIVE
// Device text longer than this is cut: the callers' buffers are far smaller anyway.
constexpr std::size_t kMaxDeviceTextBytes = 1024;
// The largest length the kernel's ioctl size field can carry.
constexpr ULONG kMaxIoctlLength = _IOC_SIZEMASK;

using base::UniqueFd;

// One overload for each udev type lets the three smart pointers share a deleter while each drops
// its reference through the matching unref call.
struct UdevDeleter {
  void operator()(udev* p) const { udev_unref(p); }
  void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
  void operator()(udev_device* p) const { udev_device_unref(p); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

struct Interface {
  std::string node;  // /dev/hidrawN: the device path the callers see
  std::string syspath;
};

// The result of one class query. Members are not changed once the set is stored, so the positions
// given out by enumeration hold until the set is destroyed, even if devices come and go.
struct DeviceInfoSet {
  std::vector<Interface> members;
};

struct OpenDevice {
  UniqueFd fd;
  // Device number taken from the open descriptor, by which udev is asked about the device later;
  // the path is not needed again.
  dev_t rdev = 0;
};

struct PreparsedData {
  DescriptorInfo info;
};

enum class StringKind { kManufacturer, kProduct, kSerialNumber };

// udev returns null for a missing attribute or property. Giving an empty string for it lets
// callers test for missing and empty text in one step.
std::string BoundedText(const char* text) {
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, kMaxDeviceTextBytes));
}

// Orders nodes as the kernel numbered them, with the sysfs path breaking ties.
bool NodeOrder(const Interface& a, const Interface& b) {
  // Comparing numbers puts hidraw2 before hidraw10, which a plain text comparison would reverse.
  // Nodes without a readable number come after the numbered ones.
  const auto na = hidraw::HidrawNodeNumber(a.node);
  const auto nb = hidraw::HidrawNodeNumber(b.node);
  if (na && nb && *na != *nb) return *na < *nb;
  if (na.has_value() != nb.has_value()) return na.has_value();
  if (a.node != b.node) return a.node < b.node;
  return a.syspath < b.syspath;
}

int OpenFlags(DWORD desiredAccess) {
  const bool read = (desiredAccess & kGenericRead) != 0;
  const bool write = (desiredAccess & kGenericWrite) != 0;
  if (write && !read) return O_WRONLY;
  if (read && !write) return O_RDONLY;
  // Both, as the device link always asks, or neither: Windows' query-only open has no
  // counterpart here, so it opens for reading and writing too.
  return O_RDWR;
}

class HidrawHidApi final : public HidApi {
 public:
  // udev_new may return null, and the methods allow for it: the node list is then empty, the
  // version reads 0, and manufacturer and product fall back to the name from the ioctl.
  HidrawHidApi() : udev_(udev_new()) {}

  void HidD_GetHidGuid(GUID* hidGuid) override {
    if (hidGuid != nullptr) *hidGuid = kHidInterfaceClass;
  }

  HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* /*enumerator*/, HWND /*parent*/,
                                DWORD flags) override {
    if (classGuid == nullptr || (flags & kDigcfDeviceInterface) == 0) {
      lastError_ = kErrorInvalidParameter;
      return InvalidDeviceInfoSet();
    }
    DeviceInfoSet set;
    // Hidraw nodes are the only interfaces of the HID class here; any other class is empty.
    if (*classGuid == kHidInterfaceClass) set.members = ListHidrawNodes();
    return sets_.Add(std::move(set));
  }

  Result SetupDiEnumDeviceInterfaces(HDEVINFO set, void* /*deviceInfoData*/,
                                     const GUID* interfaceClassGuid, DWORD memberIndex,
                                     SP_DEVICE_INTERFACE_DATA* interfaceData) override {
    const DeviceInfoSet* info = sets_.Find(set);
    if (info == nullptr) return Fail(kErrorInvalidHandle);
    if (interfaceClassGuid == nullptr || interfaceData == nullptr)
      return Fail(kErrorInvalidParameter);
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
      return Fail(kErrorInvalidParameter);
    if (*interfaceClassGuid != kHidInterfaceClass || memberIndex >= info->members.size())
      return Fail(kErrorNoMoreItems);
    interfaceData->InterfaceClassGuid = kHidInterfaceClass;
    interfaceData->Flags = kInterfaceActive;
    // Which member this is, counted from 1 so that a zeroed structure names none.
    interfaceData->Reserved = static_cast<ULONG_PTR>(memberIndex) + 1;
    return 1;
  }

  Result SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                          DWORD detailSize, DWORD* requiredSize,
                                          void* /*deviceInfoData*/) override {
    const Interface* member = MemberOf(set, interfaceData);
    if (member == nullptr || (detail == nullptr && detailSize != 0))
      return Fail(kErrorInvalidParameter);
    if (hidraw::WriteInterfaceDetail(member->node, detail, detailSize, requiredSize) != 0) return 1;
    const bool small =
        detail == nullptr || (detailSize >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) &&
                              detail->cbSize == sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    return Fail(small ? kErrorInsufficientBuffer : kErrorInvalidParameter);
  }

  Result SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
    return sets_.Remove(set) ? 1 : Fail(kErrorInvalidHandle);
  }

  HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                     SECURITY_ATTRIBUTES* /*securityAttributes*/, DWORD creationDisposition,
                     DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) override {
    // kFileFlagOverlapped changes nothing: no caller issues overlapped I/O.
    if (fileName == nullptr || creationDisposition != kOpenExisting) {
      lastError_ = kErrorInvalidParameter;
      return InvalidHandle();
    }
    UniqueFd fd(::open(fileName, OpenFlags(desiredAccess) | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
      // A node without its device opens as a name that is not there, as on Windows.
      const int error = errno;
      lastError_ = error == ENOENT || error == ENXIO || error == ENODEV
                       ? kErrorFileNotFound
                       : hidraw::WindowsErrorOf(error);
      return InvalidHandle();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode)) {
      lastError_ = kErrorFileNotFound;
      return InvalidHandle();
    }
    return handles_.Add(OpenDevice{std::move(fd), st.st_rdev});
  }

  Result HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) override {
    OpenDevice* open = handles_.Find(device);
    if (open == nullptr) return Fail(kErrorInvalidHandle);
    if (attributes == nullptr || attributes->Size != sizeof(HIDD_ATTRIBUTES))
      return Fail(kErrorInvalidParameter);
    hidraw_devinfo info{};
    if (::ioctl(open->fd.get(), HIDIOCGRAWINFO, &info) < 0) return FailWithErrno();
    attributes->VendorID = static_cast<USHORT>(info.vendor);
    attributes->ProductID = static_cast<USHORT>(info.product);
    attributes->VersionNumber = UsbVersion(*open);
    return 1;
  }

  Result HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsedData) override {
    OpenDevice* open = handles_.Find(device);
    if (open == nullptr) return Fail(kErrorInvalidHandle);
    if (preparsedData == nullptr) return Fail(kErrorInvalidParameter);
    auto descriptor = ReadReportDescriptor(*open);
    if (!descriptor)
      return Fail(StillThere(open->fd.get()) ? kErrorGenFailure : kErrorDeviceNotConnected);
    DescriptorInfo info = ParseReportDescriptor(*descriptor);
    if (!info.ok()) return Fail(kErrorGenFailure);
    *preparsedData = preparsed_.Add(PreparsedData{std::move(info)});
    return 1;
  }

  NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, HIDP_CAPS* capabilities) override {
    const PreparsedData* data = preparsed_.Find(preparsedData);
    if (data == nullptr || capabilities == nullptr || data->info.collections.empty())
      return kHidpStatusInvalidPreparsedData;
    *capabilities = HIDP_CAPS{};
    // The guard above has refused an empty list, so front() is valid. A node with several
    // collections is described by the usage of its first one.
    const CollectionLengths& first = data->info.collections.front();
    capabilities->UsagePage = first.usagePage;
    capabilities->Usage = first.usage;
    // One node carries every collection of the interface, so its reports are the largest.
    capabilities->InputReportByteLength = data->info.largest.input;
    capabilities->OutputReportByteLength = data->info.largest.output;
    capabilities->FeatureReportByteLength = data->info.largest.feature;
    // Clamped because the field has 16 bits: a count of 65537 would otherwise wrap to 1.
    capabilities->NumberLinkCollectionNodes =
        static_cast<USHORT>(std::min<std::size_t>(data->info.collections.size(), UINT16_MAX));
    return kHidpStatusSuccess;
  }

  Result HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) override {
    return preparsed_.Remove(preparsedData) ? 1 : Fail(kErrorInvalidParameter);
  }

  Result HidD_SetFeature(HANDLE device, void* reportBuffer, ULONG reportBufferLength) override {
    OpenDevice* open = handles_.Find(device);
    if (open == nullptr) return Fail(kErrorInvalidHandle);
    if (reportBuffer == nullptr || reportBufferLength == 0 || reportBufferLength > kMaxIoctlLength)
      return Fail(kErrorInvalidParameter);
    const int sent = ::ioctl(open->fd.get(), HIDIOCSFEATURE(reportBufferLength), reportBuffer);
    if (sent < 0) return FailWithErrno();
    // Part of a report is a report the device did not take.
    return static_cast<ULONG>(sent) == reportBufferLength ? 1 : Fail(kErrorGenFailure);
  }

  Result HidD_GetManufacturerString(HANDLE device, void* buffer, ULONG bufferLength) override {
    return QueryString(device, StringKind::kManufacturer, buffer, bufferLength);
  }
  Result HidD_GetProductString(HANDLE device, void* buffer, ULONG bufferLength) override {
    return QueryString(device, StringKind::kProduct, buffer, bufferLength);
  }
  Result HidD_GetSerialNumberString(HANDLE device, void* buffer, ULONG bufferLength) override {
    return QueryString(device, StringKind::kSerialNumber, buffer, bufferLength);
  }

  Result CloseHandle(HANDLE object) override {
    return handles_.Remove(object) ? 1 : Fail(kErrorInvalidHandle);
  }

  void Sleep(DWORD milliseconds) override {
    // Split because the nanosecond field must stay below one second: 2500 ms becomes 2 s and
    // 500,000,000 ns.
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1'000'000L};
    // nanosleep writes the unslept time back into left, so after a signal the loop waits for the
    // remainder instead of starting over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  DWORD GetLastError() override { return lastError_; }

 private:
  std::vector<Interface> ListHidrawNodes() const {
    std::vector<Interface> nodes;
    if (!udev_) return nodes;
    UdevEnumeratePtr enumerate(udev_enumerate_new(udev_.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
      return nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
      const char* syspath = udev_list_entry_get_name(entry);
      UdevDevicePtr dev(udev_device_new_from_syspath(udev_.get(), syspath));
      // A device can vanish between the scan and this lookup; it is skipped and the rest of the
      // list is kept.
      if (!dev) continue;
      const std::string node = BoundedText(udev_device_get_devnode(dev.get()));
      if (node.empty()) continue;
      nodes.push_back(Interface{node, BoundedText(syspath)});
    }
    // Gives memberIndex a fixed meaning, lowest node number first, whatever order udev lists the
    // nodes in.
    std::sort(nodes.begin(), nodes.end(), NodeOrder);
    return nodes;
  }

  // Turns the mark left by SetupDiEnumDeviceInterfaces back into a member. The mark holds a
  // position and not the set it came from, so the data must be used with the set that filled it.
  // The pointer returned is valid until that set is destroyed.
  const Interface* MemberOf(HDEVINFO set, const SP_DEVICE_INTERFACE_DATA* interfaceData) {
    const DeviceInfoSet* info = sets_.Find(set);
    if (info == nullptr || interfaceData == nullptr) return nullptr;
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return nullptr;
    const ULONG_PTR member = interfaceData->Reserved;
    if (member == 0 || member > info->members.size()) return nullptr;
    return &info->members[member - 1];
  }

  UdevDevicePtr UdevDeviceOf(const OpenDevice& open) const {
    if (!udev_) return nullptr;
    // Looks the node up by its character device number; null when udev knows no such device.
    return UdevDevicePtr(udev_device_new_from_devnum(udev_.get(), 'c', open.rdev));
  }

  // The USB device's bcdDevice; 0 for nodes without a USB parent (Bluetooth, I2C, uhid).
  USHORT UsbVersion(const OpenDevice& open) const {
    const UdevDevicePtr dev = UdevDeviceOf(open);
    if (!dev) return 0;
    // The parent is borrowed from dev and takes no reference of its own, so it must not be
    // released and is valid only while dev lives.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device");
    if (usb == nullptr) return 0;
    return hidraw::ParseBcdDevice(BoundedText(udev_device_get_sysattr_value(usb, "bcdDevice")))
        .value_or(0);
  }

  // The USB descriptor string where there is a USB parent, else what the HID layer knows:
  // its name (for USB the kernel builds it from manufacturer and product) and unique ID.
  std::optional<std::string> DeviceString(const OpenDevice& open, StringKind kind) const {
    const UdevDevicePtr dev = UdevDeviceOf(open);
    if (dev) {
      udev_device* usb =
          udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device");
      if (usb != nullptr) {
        const char* attribute = kind == StringKind::kManufacturer ? "manufacturer"
                                : kind == StringKind::kProduct    ? "product"
                                                                  : "serial";
        std::string text = BoundedText(udev_device_get_sysattr_value(usb, attribute));
        // A USB device that lacks this string does not end the search: it goes on to the HID
        // parent below.
        if (!text.empty()) return text;
      }
    }
    udev_device* hidParent =
        dev ? udev_device_get_parent_with_subsystem_devtype(dev.get(), "hid", nullptr) : nullptr;
    if (kind == StringKind::kSerialNumber) {
      // HID_UNIQ is the last source for a serial number. An empty one gives nullopt, so the query
      // fails instead of returning blank text.
      std::string uniq =
          hidParent ? BoundedText(udev_device_get_property_value(hidParent, "HID_UNIQ")) : "";
      if (uniq.empty()) return std::nullopt;
      return uniq;
    }
    // Manufacturer and product both arrive here, so a device without USB strings gives the same
    // name for the two.
    std::string name =
        hidParent ? BoundedText(udev_device_get_property_value(hidParent, "HID_NAME")) : "";
    if (name.empty()) name = RawName(open.fd.get());
    if (name.empty()) return std::nullopt;
    return name;
  }

  static std::string RawName(int fd) {
    std::array<char, 256> name{};
    // One byte less than the zeroed array is offered, so the last byte stays zero and the name
    // always ends inside the array.
    const int length = ::ioctl(fd, HIDIOCGRAWNAME(name.size() - 1), name.data());
    if (length <= 0) return {};
    return std::string(name.data(), strnlen(name.data(), name.size() - 1));
  }

  std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(const OpenDevice& open) const {
    int reported = 0;
    if (::ioctl(open.fd.get(), HIDIOCGRDESCSIZE, &reported) < 0 || reported <= 0)
      return std::nullopt;
    const auto size = static_cast<std::size_t>(reported);
    if (size > hidraw::kMaxDescriptorBytes) return std::nullopt;
    // Sizes 1 to 4095 go through the ioctl below; 4096, the one size left after the check above,
    // is read from sysfs.
    if (size > hidraw::kMaxIoctlDescriptorBytes) {
      const std::string file = DescriptorFile(open);
      if (file.empty()) return std::nullopt;
      return hidraw::ReadDescriptorFile(file, size);
    }
    auto report = std::make_unique<hidraw_report_descriptor>();
    // Must be set before the ioctl, since the kernel reads this field to learn how many bytes to
    // copy out.
    report->size = static_cast<__u32>(size);
    if (::ioctl(open.fd.get(), HIDIOCGRDESC, report.get()) < 0) return std::nullopt;
    return std::vector<std::uint8_t>(report->value, report->value + size);
  }

  // The report_descriptor file of the node's HID device in sysfs. While the node is held open
  // its number stays taken, so the device found by the number is this one or none.
  std::string DescriptorFile(const OpenDevice& open) const {
    const UdevDevicePtr dev = UdevDeviceOf(open);
    udev_device* hidDevice =
        dev ? udev_device_get_parent_with_subsystem_devtype(dev.get(), "hid", nullptr) : nullptr;
    if (hidDevice == nullptr) return {};
    const std::string syspath = BoundedText(udev_device_get_syspath(hidDevice));
    return syspath.empty() ? std::string() : syspath + "/report_descriptor";
  }

  // A node whose device is gone answers no more ioctls; while it is held open its number
  // stays taken, so for a live node the number names this device and no other.
  static bool StillThere(int fd) {
    hidraw_devinfo info{};
    return ::ioctl(fd, HIDIOCGRAWINFO, &info) >= 0;
  }

  Result QueryString(HANDLE device, StringKind kind, void* buffer, ULONG bufferLength) {
    const OpenDevice* open = handles_.Find(device);
    if (open == nullptr) return Fail(kErrorInvalidHandle);
    if (buffer == nullptr) return Fail(kErrorInvalidParameter);
    if (!StillThere(open->fd.get())) return Fail(kErrorDeviceNotConnected);
    const auto text = DeviceString(*open, kind);
    // Windows answers so for a string the device does not have.
    if (!text) return Fail(kErrorGenFailure);
    hidraw::WriteUtf16Le(hidraw::Utf8ToUtf16(*text),
                         std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), bufferLength));
    return 1;
  }

  // Fails a call as Windows does: zero, with the code GetLastError then gives.
  Result Fail(DWORD code) {
    lastError_ = code;
    return 0;
  }
  // Right after the failed system call, before anything else can change errno.
  Result FailWithErrno() { return Fail(hidraw::WindowsErrorOf(errno)); }

  UdevPtr udev_;
  DWORD lastError_ = 0;
  // The distinct range numbers keep the kinds apart: a set's token passed to CloseHandle matches
  // no open device.
  hidraw::TokenTable<DeviceInfoSet> sets_{1};
  hidraw::TokenTable<OpenDevice> handles_{2};
  hidraw::TokenTable<PreparsedData> preparsed_{3};
};

}  // namespace

std::unique_ptr<HidApi> MakeHidrawHidApi() { return std::make_unique<HidrawHidApi>(); }

}  // namespace hid
