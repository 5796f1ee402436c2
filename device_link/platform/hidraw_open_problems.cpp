#include "device_link/platform/hidraw_open_problems.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/posix/unique_fd.h"
#include "base/text.h"

namespace hid {
namespace hidraw {
std::optional<device_link::UsbIds> IdsInHidUevent(std::string_view uevent) {
  constexpr std::string_view kKey = "HID_ID=";
  std::size_t at = 0;
  while (at < uevent.size()) {
    std::size_t end = uevent.find('\n', at);
    if (end == std::string_view::npos) end = uevent.size();
    std::string_view line = uevent.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    const auto vendor = base::HexValue(line.substr(first + 1, second - first - 1));
    const auto product = base::HexValue(line.substr(second + 1));
    if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return device_link::UsbIds{static_cast<std::uint16_t>(*vendor),
                               static_cast<std::uint16_t>(*product)};
  }
  return std::nullopt;
}

}  // namespace hidraw

namespace {

constexpr std::size_t kLargestUevent = 4096;

class HidrawOpenProblems final : public device_link::OpenProblems {
 public:
  std::optional<device_link::UsbIds> IdsOf(const std::string& path) const override {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name becomes part of a sysfs path, so only a hidraw name without ".." is accepted;
    // slashes are already gone.
    if (!name.starts_with("hidraw") || name.find("..") != std::string::npos) return std::nullopt;
    // A sysfs attribute reports a size it does not hold: read what there is, up to a bound.
    const std::string file = "/sys/class/hidraw/" + name + "/device/uevent";
    base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    std::string text(kLargestUevent, '\0');
    const ssize_t got = ::read(fd.get(), text.data(), text.size());
    if (got <= 0) return std::nullopt;
    // Drops the unused zero bytes so that they are not parsed as part of the last line.
    text.resize(static_cast<std::size_t>(got));
    return hidraw::IdsInHidUevent(text);
  }

  device_link::OpenFailure WhyNotOpened(const std::string& path) const override {
    // Asks for reading and writing, so that missing rights to either show up; O_NONBLOCK keeps the
    // probe from waiting on the device.
    base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.valid()) return {"it opened only on a second try: busy or just plugged in", false};
    // Saved at once, because building the message may itself change errno.
    const int error = errno;
    const bool noAccess = error == EACCES || error == EPERM;
    return {
        (noAccess ? "no access to " : "cannot open ") + path + " (" + std::strerror(error) + ")",
        noAccess};
  }
};

}  // namespace

std::unique_ptr<device_link::OpenProblems> MakeHidrawOpenProblems() {
  return std::make_unique<HidrawOpenProblems>();
}

}  // namespace hid
