// The Linux backend of HidApi: hidraw nodes found through libudev stand in for the HID
// interface class, and the calls keep the Windows contracts that the update logic relies on.
//
// Besides the factory, this header declares the parts of the backend that need no kernel (the
// text and detail-data writers, the readers of sysfs values and node names, the handle table),
// each with the contract it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device_link/hid_api.h"

namespace hid {

// A HidApi on the machine's hidraw nodes. Each instance keeps its own udev context, open
// handles, device information sets and preparsed data.
std::unique_ptr<HidApi> MakeHidrawHidApi();

namespace hidraw {

// UTF-8 to UTF-16. A malformed or overlong sequence, a surrogate code point or one above
// U+10FFFF becomes U+FFFD, one per offending byte run, so device text never stops the walk.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Writes text as UTF-16LE into the buffer: as many whole code units as fit (never half of a
// surrogate pair), then a zero code unit only where two more bytes fit. A text that fills the
// buffer has no terminator. Bytes past those written are left untouched. Returns the number of
// bytes written.
std::size_t WriteUtf16Le(std::u16string_view text, std::span<std::uint8_t> buffer);

// SetupDiGetDeviceInterfaceDetailA for one path: reports the needed size (size field, path,
// terminator) and writes the detail data only when it fits and detail->cbSize is right.
Result WriteInterfaceDetail(std::string_view devicePath, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                            DWORD detailSize, DWORD* requiredSize);

// The code GetLastError gives on Windows for what errno says: a device that is gone (unplugged,
// or its node removed) reads as kErrorDeviceNotConnected, one that answered and refused (a
// stalled control transfer) as kErrorGenFailure, so the callers tell the two apart.
DWORD WindowsErrorOf(int error);

// bcdDevice as sysfs shows it: four hex digits. Anything else is unknown.
std::optional<std::uint16_t> ParseBcdDevice(std::string_view text);

// The number N of a node named hidrawN, for ordering nodes as the kernel numbered them.
std::optional<unsigned> HidrawNodeNumber(std::string_view nodeOrName);

// The largest report descriptor the kernel takes from a device. HIDIOCGRDESC hands out one
// byte less at most, so a descriptor of the largest size is read from sysfs instead.
inline constexpr std::size_t kMaxDescriptorBytes = 4096;
inline constexpr std::size_t kMaxIoctlDescriptorBytes = kMaxDescriptorBytes - 1;

// Reads a HID device's report_descriptor file, which must hold exactly `size` bytes (the size
// the node reported, 1 to kMaxDescriptorBytes). Nullopt for anything else: another length, a
// file that cannot be read, or one that is not a regular file (opened without blocking).
std::optional<std::vector<std::uint8_t>> ReadDescriptorFile(const std::string& path,
                                                            std::size_t size);

// Opaque handles for objects the backend owns. Each table hands out tokens from a range of
// its own (1 to 6 of eight equal parts of the address space), counting up and never reusing
// one: a closed or made-up token, a token of another kind, null and InvalidHandle() are
// always told apart from a live one.
template <typename T>
class TokenTable {
 public:
  explicit TokenTable(unsigned range) : next_(static_cast<std::uintptr_t>(range) * kRangeSize) {}

  void* Add(T value) {
    next_ += kStep;
    entries_.emplace(next_, std::move(value));
    return reinterpret_cast<void*>(next_);
  }
  T* Find(const void* token) {
    const auto it = entries_.find(reinterpret_cast<std::uintptr_t>(token));
    return it == entries_.end() ? nullptr : &it->second;
  }
  // Releases the object; false for a token that is not live.
  bool Remove(const void* token) {
    return entries_.erase(reinterpret_cast<std::uintptr_t>(token)) == 1;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::uintptr_t kRangeSize = UINTPTR_MAX / 8 + 1;
  static constexpr std::uintptr_t kStep = 0x10;
  std::uintptr_t next_;
  std::map<std::uintptr_t, T> entries_;
};

}  // namespace hidraw
}  // namespace hid
