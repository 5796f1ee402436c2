// The identity panel: string decoding, the version text, and which labels change when.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_link/identity_panel.h"
#include "retrying_updater/frm_main.h"
#include "simulator/headless_window.h"
#include "simulator/virtual_hid.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_fixtures.h"
#include "tests/support/sim_guard.h"

namespace {

using device_link::DecodeDeviceString;
using device_link::VersionText;
using testing_support::Served;
namespace ds = device_settings;

// Checks the two text conversions against worked values, then runs the panel on a simulated HID
// device and a headless window. A panel test adds an interface to the simulator, Find stores the
// lookup result in the shared link, and Show queries the device and fills the labels. Link and
// window keep their state within a test, so a second Find and Show reveals which captions were
// rewritten and which kept their old text.
struct VersionCase {
  std::uint16_t number;
  const char* text;
};

TEST(VersionText, MatchesTheWorkedValues) {
  // The high byte is signed and shown in decimal, the low byte in uppercase hex without padding:
  // 0x8105 splits into 0x81 = -127 and 5, giving " -127.5", while the 10 in " 1.10" is hex for 16.
  const VersionCase cases[] = {{0x0000, " 0.0"},    {0x0105, " 1.5"},    {0x010A, " 1.A"},
                               {0x0110, " 1.10"},   {0x00FF, " 0.FF"},   {0x0A0B, " 10.B"},
                               {0x1234, " 18.34"},  {0x7FFF, " 127.FF"}, {0x8000, " -128.0"},
                               {0x8105, " -127.5"}, {0xFFFF, " -1.FF"}};
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.number), c.text) << c.number;
}

// Lays the text out low byte first over a zeroed buffer, so a shorter text ends in zeros. The
// writes are unchecked: limit must not exceed the buffer size.
std::vector<std::uint8_t> Buffer(std::u16string text, std::size_t limit = 100) {
  std::vector<std::uint8_t> buffer(device_link::kIdentityBufferBytes, 0);
  // A unit goes in only if both its bytes lie below limit: with 100, i = 49 fills bytes 98 and 99,
  // and i = 50 ends the loop.
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < limit; ++i) {
    buffer[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return buffer;
}

struct DecodeCase {
  const char* what;
  std::u16string text;
  std::string shown;  // UTF-8
};

TEST(DecodeDeviceString, ReadsTheLowBytesUpToTheFirstZero) {
  const device_link::Windows1252CodePage cp;
  // U+0100 is stored as 00 01, so its low byte acts as the terminator and "cd" is dropped. The
  // expected text for U+0416 is split in two because \x16b would be read as one longer hex escape.
  const DecodeCase cases[] = {
      {"empty", u"", ""},
      {"plain ASCII", u"Keypad", "Keypad"},
      {"U+0100 ends the text", u"ab\u0100cd", "ab"},
      {"U+0400 ends the text", u"ab\u0400cd", "ab"},
      {"U+3000 ends the text", u"ab\u3000cd", "ab"},
      {"U+0416 counts by its low byte", u"a\u0416b",
       "a\x16"
       "b"},
      {"U+00E9 through the code page", u"caf\u00E9", "caf\xC3\xA9"},
      {"0x80 is the euro sign in the code page", u"\u0080", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeDeviceString(Buffer(c.text), cp), c.shown) << c.what;
}

TEST(DecodeDeviceString, StopsAfterFiftyCharactersOfAFullBuffer) {
  const device_link::Windows1252CodePage cp;
  std::u16string sixty(60, u'x');
  // All 60 units are written, 120 bytes, so the first zero lies too far on to help: only the
  // decoder's own count can stop it at 50.
  auto buffer = Buffer(sixty, 200);  // even if a platform wrote past its 100 bytes
  EXPECT_EQ(DecodeDeviceString(buffer, cp), std::string(50, 'x'));
}

class PanelTest : public testing::Test {
 protected:
  void Find(const update_protocol::ProgramSettings& settings) {
    link.DeviceFound = device_link::FindTheHid(hid, link, settings.matchRule);
  }
  // The window's four labels, by the field the panel fills.
  class LabelView final : public device_link::IdentityView {
   public:
    explicit LabelView(ui::Window& window) : window_(window) {}
    void ShowIdentityField(device_link::IdentityField field, std::string_view text) override {
      static constexpr std::array<std::string_view, 4> kNames{"lblManuf", "lblProduct",
                                                              "lblVersion", "lblSerialNumber"};
      // The enum value is the index, so kNames must follow the enum's order, which differs from
      // the order in which the captions are set.
      window_.SetCaption(window_.Layout().Id(kNames[static_cast<std::size_t>(field)]), text);
    }

   private:
    ui::Window& window_;
  };
  // The device is whatever the last Find left in link, so one program's Find can be followed by
  // another program's Show.
  void Show(const update_protocol::ProgramSettings& settings) {
    LabelView labels(window);
    device_link::ShowDeviceIdentity(hid, link, labels, settings.identity, codePage);
  }
  std::vector<std::string> Labels() const {
    return {window.Caption("lblManuf"), window.Caption("lblProduct"), window.Caption("lblVersion"),
            window.Caption("lblSerialNumber")};
  }

  // Declaration order matters: the later members are built from timeline and hid, and are
  // destroyed before them.
  sim::Timeline timeline;
  sim::VirtualHid hid{timeline};
  testing_support::SimulatorGuard guard{timeline, hid};
  device_link::DeviceLink link{hid};
  sim::HeadlessWindow window{orvex::Layout(), &timeline};
  device_link::Windows1252CodePage codePage;
};

TEST_F(PanelTest, FillsAllFourLabelsInTheQueryOrder) {
  sim::InterfaceState s = Served("device", ds::kPidB2);
  s.manufacturer = sim::Utf16("Sample Devices");
  s.product = sim::Utf16("Dial");
  s.serial = sim::Utf16("SN-1");
  s.version = 0x0210;
  hid.AddInterface(s);
  Find(orvex::Settings());
  Show(orvex::Settings());
  EXPECT_THAT(Labels(), testing::ElementsAre(" Sample Devices", " Dial", " 2.10", " SN-1"));
  // Version is set second here, ahead of product, whereas Labels() lists product second.
  EXPECT_THAT(timeline.Matching("ui "),
              testing::ElementsAre(
                  "ui lblManuf.caption=\" Sample Devices\"", "ui lblVersion.caption=\" 2.10\"",
                  "ui lblProduct.caption=\" Dial\"", "ui lblSerialNumber.caption=\" SN-1\""));
  // The same device shown twice gives the same captions.
  Show(orvex::Settings());
  EXPECT_THAT(Labels(), testing::ElementsAre(" Sample Devices", " Dial", " 2.10", " SN-1"));
}

TEST_F(PanelTest, AShorterProductDoesNotShowTheRestOfTheManufacturer) {
  sim::InterfaceState s = Served("device", ds::kPidB2);
  // The manufacturer is read before the product, so its longer text is what a reused buffer could
  // still hold behind "Dial".
  s.manufacturer = sim::Utf16("A very long maker name");
  s.product = sim::Utf16("Dial");
  s.serial = u"";
  hid.AddInterface(s);
  Find(orvex::Settings());
  Show(orvex::Settings());
  EXPECT_EQ(window.Caption("lblProduct"), " Dial");
  EXPECT_EQ(window.Caption("lblSerialNumber"), " ") << "an empty string shows as one space";
}

TEST_F(PanelTest, AFailedManufacturerQueryKeepsManufacturerAndVersion) {
  sim::FixedInterface& device = hid.AddInterface(Served("device", ds::kPidB2));
  Find(orvex::Settings());
  Show(orvex::Settings());
  link.ClosePair();
  device.State().faults.manufacturerFails = true;
  device.State().product = sim::Utf16("Renamed");
  // This would show as " 9.99". The expected " 1.5" proves that the version is skipped along with
  // the failed manufacturer, while product and serial number are still refreshed.
  device.State().version = 0x0999;
  Find(orvex::Settings());
  Show(orvex::Settings());
  EXPECT_THAT(Labels(), testing::ElementsAre(" Maker", " Renamed", " 1.5", " 0001"));
}

TEST_F(PanelTest, OnlyTheRetryingProgramEmptiesThePanelWhenNoDeviceIsFound) {
  sim::FixedInterface& device = hid.AddInterface(Served("device", ds::kPidB2));
  Find(orvex::Settings());
  Show(orvex::Settings());
  link.ClosePair();
  device.State().faults.openRefused = true;
  Find(orvex::Settings());

  // Zuzev's settings must come first: they keep the old captions, which the Show with Orvex's
  // settings then clears.
  Show(zuzev::Settings());
  EXPECT_THAT(Labels(), testing::ElementsAre(" Maker", " Gadget", " 1.5", " 0001"));
  Show(orvex::Settings());
  EXPECT_THAT(Labels(), testing::ElementsAre("", "", " ", ""));
  // The one query comes from the first Show, so the count is read before the last Show adds
  // another.
  EXPECT_EQ(timeline.Count("HidD_GetManufacturerString"), 1u) << "no query without a device";

  device.State().faults.openRefused = false;
  Find(orvex::Settings());
  Show(orvex::Settings());
  EXPECT_THAT(Labels(), testing::ElementsAre(" Maker", " Gadget", " 1.5", " 0001"));
}

TEST_F(PanelTest, ARefusedQueryHandleLeavesThePanelAsItWas) {
  sim::InterfaceState s = Served("device", ds::kPidB2);
  s.faults.overlappedOpenRefused = true;
  hid.AddInterface(s);
  Find(orvex::Settings());
  Show(orvex::Settings());
  // Clearing the panel would leave " " as the version, as in the test above, so "" there tells
  // this case from a missing device.
  EXPECT_THAT(Labels(), testing::ElementsAre("", "", "", ""));
  EXPECT_TRUE(hid.Errors().empty());
}

}  // namespace

namespace {

// Each query is offered exactly 100 bytes of the 201-byte working buffer: a longer length
// would let a long device string run past the buffer. The simulator counts any other length
// as a contract error, which fails the test through its fixture.
TEST_F(PanelTest, EachQueryIsOfferedOneHundredBytesAndALongStringIsCutThere) {
  sim::InterfaceState s = Served("device", ds::kPidB2);
  // All three texts exceed the 50 UTF-16 units that fit in 100 bytes, so each caption is a space
  // and 50 letters.
  s.manufacturer = std::u16string(300, u'm');
  s.product = std::u16string(150, u'p');
  s.serial = std::u16string(126, u's');
  hid.AddInterface(s);
  Find(orvex::Settings());
  Show(orvex::Settings());
  for (std::string query :
       {"HidD_GetManufacturerString", "HidD_GetProductString", "HidD_GetSerialNumberString"})
    EXPECT_THAT(timeline.Matching(query), testing::ElementsAre(query + "(h2, 100) -> 1"));
  EXPECT_THAT(Labels(), testing::ElementsAre(" " + std::string(50, 'm'), " " + std::string(50, 'p'),
                                             " 1.5", " " + std::string(50, 's')));
}

}  // namespace
