/*
 * Builds the simulated device and the services a program runs on. One function describes the
 * device twice, as application and as bootloader, with the guard and lead byte its reports carry.
 * The platform's constructor makes one timeline first and hands it to the virtual HID platform,
 * and to the window when it makes its own, so both share one clock.
 */
#include "simulator/simulated_platform.h"

#include "device_settings.h"

namespace sim {
namespace {

InterfaceState ServedInterface(std::uint16_t productId, std::uint16_t reportLength,
                               std::u16string product, std::uint16_t version) {
  InterfaceState s;
  char path[96];
  // With four-digit IDs this gives 54 characters and a terminator, well inside the 96.
  std::snprintf(path, sizeof(path), "\\\\?\\hid#vid_%04x&pid_%04x#7&1a2b3c4d&0&0000#{4d1e55b2}",
                device_settings::kVendorId, productId);
  s.path = path;
  s.vendorId = device_settings::kVendorId;
  s.productId = productId;
  s.version = version;
  s.manufacturer = Utf16(device_settings::kDeviceManufacturer);
  s.product = std::move(product);
  s.serial = Utf16("SD-0042-7781");
  s.featureReportLength = reportLength;
  return s;
}

}  // namespace

UpdatableDeviceConfig ServedDeviceConfig(Program program) {
  UpdatableDeviceConfig c;
  if (program == Program::Zuzev) {
    c.application =
        ServedInterface(device_settings::kPidA1, 65,
                        Utf16(std::string(device_settings::kDeviceProduct) + " Keypad"), 0x0105);
    c.bootloader = ServedInterface(device_settings::kPidB1, 65, Utf16("Keypad Bootloader"), 0x0001);
    c.entryGuard = device_settings::kZuzevEntryGuard;
    c.dataReportId = 0x00;
  } else {
    c.application =
        ServedInterface(device_settings::kPidB2, 65,
                        Utf16(std::string(device_settings::kDeviceProduct) + " Dial"), 0x0210);
    // The same product ID gives the same path as the application's, so only the report length (101
    // against 65), the product text and the version tell the two modes apart.
    c.bootloader = ServedInterface(device_settings::kPidB2, 101, Utf16("Dial Bootloader"), 0x0001);
    c.entryGuard = device_settings::kOrvexUpdateEntryGuard;
    c.dataReportId = 0x40;
  }
  return c;
}

SimulatedPlatform::SimulatedPlatform(const ui::Form& form, std::filesystem::path programFolder,
                                     std::unique_ptr<ui::Window> window)
    : timeline_(std::make_unique<sim::Timeline>()) {
  // Both raw pointers are taken before the objects move into platform_, which then owns them.
  auto hid = std::make_unique<VirtualHid>(*timeline_);
  hid_ = hid.get();
  if (!window) {
    auto headless = std::make_unique<HeadlessWindow>(form, timeline_.get());
    headless_ = headless.get();
    window = std::move(headless);
  }
  platform_.hid = std::move(hid);
  platform_.window = std::move(window);
  platform_.codePage = std::make_unique<device_link::Windows1252CodePage>();
  platform_.timer = std::make_unique<update_protocol::TimerPrecision>();
  platform_.programFolder = std::move(programFolder);
}

}  // namespace sim
