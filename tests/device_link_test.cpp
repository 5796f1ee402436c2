// Discovery: the walk over the HID interfaces, the match rules, and the handles it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_link/device_link.h"
#include "device_settings.h"
#include "retrying_updater/frm_main.h"
#include "simulator/virtual_hid.h"
#include "single_pass_updater/frm_main.h"
#include "tests/support/sim_fixtures.h"
#include "tests/support/sim_guard.h"

namespace {

using device_link::DeviceLink;
using device_link::FindTheHid;
using device_link::Flag16;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::Interface;
using testing_support::Refusing;
using testing_support::Served;
namespace ds = device_settings;

// Runs device searches against a simulated HID platform and checks three things afterwards: what
// the search wrote into the link, which platform calls it made and in what order, and what it left
// open. Each test adds interfaces to the simulator, where the order of adding is the order of the
// walk, then searches with one of two match rules. The link is shared by the searches of a test,
// so a later search starts from what the earlier one left, and tests that search again call
// ClosePair first.
class DiscoveryTest : public testing::Test {
 protected:
  Flag16 Find(const device_link::MatchRule& rule) {
    link.DeviceFound = FindTheHid(hid, link, rule);
    return link.DeviceFound;
  }
  Flag16 FindZuzev() { return Find(zuzev::Settings().matchRule); }
  Flag16 FindOrvex() { return Find(orvex::Settings().matchRule); }
  // The platform calls of the last search, without their results.
  std::vector<std::string> Calls() const {
    // Each event is cut at its first parenthesis or space, so CreateFileA("second") becomes
    // CreateFileA. An event with neither is kept whole, because substr accepts npos as a length.
    std::vector<std::string> out;
    for (const auto& e : timeline.Events())
      out.push_back(e.what.substr(0, e.what.find_first_of("( ")));
    return out;
  }
  // Open handles are deliberately not counted here, so this can also be called while a found
  // device still holds its pair.
  void ExpectCleanAccounting() {
    EXPECT_THAT(hid.Errors(), IsEmpty());
    EXPECT_EQ(hid.LivePreparsedData(), 0u);
    EXPECT_EQ(hid.LiveDeviceInfoSets(), 0u);
  }

  // The order of these members matters: the simulator is built on the timeline, and the guard and
  // the link on the simulator. Destruction runs in reverse, so the link goes first, while
  // everything it refers to still exists.
  sim::Timeline timeline;
  sim::VirtualHid hid{timeline};
  testing_support::SimulatorGuard guard{timeline, hid};
  DeviceLink link{hid};
};

TEST_F(DiscoveryTest, NoInterfaceLeavesANewRecordAsItWas) {
  EXPECT_EQ(FindZuzev(), Flag16::False());
  EXPECT_TRUE(link.EnumerationDone.IsTrue());
  EXPECT_FALSE(link.FeatureHandle.IsOpen());
  EXPECT_FALSE(link.QueryHandle.IsOpen());
  EXPECT_EQ(link.Caps.FeatureReportByteLength, 0);
  EXPECT_EQ(link.Attributes.VendorID, 0);
  EXPECT_TRUE(link.DevicePath.empty());
  EXPECT_TRUE(hid.Handles().empty());
  ExpectCleanAccounting();
}

TEST_F(DiscoveryTest, FollowsThePlatformCallOrderForAnAcceptedDevice) {
  hid.AddInterface(Interface("stranger", 0x1234, 0x5678));
  hid.AddInterface(Served("device", ds::kPidA1, 65));
  ASSERT_EQ(FindZuzev(), Flag16::True());
  // The list is exact, so an extra, absent or reordered call fails. Each interface takes two
  // detail calls, one for the size and one for the path. The device information set is destroyed
  // as soon as a match is found, before the capabilities are read, and the last CreateFileA is the
  // second open of the same device.
  EXPECT_THAT(Calls(),
              ElementsAre("HidD_GetHidGuid", "SetupDiGetClassDevsA",
                          // the stranger: opened, read, rejected and closed
                          "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
                          "SetupDiGetDeviceInterfaceDetailA", "CreateFileA", "HidD_GetAttributes",
                          "CloseHandle",
                          // the device
                          "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
                          "SetupDiGetDeviceInterfaceDetailA", "CreateFileA", "HidD_GetAttributes",
                          "SetupDiDestroyDeviceInfoList", "HidD_GetPreparsedData", "HidP_GetCaps",
                          "HidD_FreePreparsedData", "CreateFileA"));
  EXPECT_EQ(link.DevicePath, "device");
  EXPECT_EQ(link.FeatureReportLength(), 65);
  EXPECT_EQ(link.Attributes.ProductID, ds::kPidA1);
  ASSERT_EQ(hid.OpenHandles().size(), 2u);
  // The first handle is the plain one through which the attributes were read; the second is the
  // overlapped one opened after the capabilities.
  EXPECT_FALSE(hid.OpenHandles()[0].overlapped);
  EXPECT_TRUE(hid.OpenHandles()[1].overlapped);
  EXPECT_EQ(link.SecurityAttributes.nLength, sizeof(hid::SECURITY_ATTRIBUTES));
  EXPECT_EQ(link.SecurityAttributes.bInheritHandle, 1);
  ExpectCleanAccounting();
}

// One candidate interface with the verdict expected from each of the two rules. The rows differ in
// how the rules treat the vendor: product B2 under vendor 0x1234 is refused by the first rule and
// accepted by the second.
struct MatchCase {
  const char* what;
  std::uint16_t vid;
  std::uint16_t pid;
  bool attributesFail;
  bool zuzevAccepts;
  bool orvexAccepts;
};

class MatchRuleTest : public DiscoveryTest, public testing::WithParamInterface<MatchCase> {};

TEST_P(MatchRuleTest, AcceptsOnlyTheFamilyAndReleasesWhatItRejects) {
  const MatchCase& c = GetParam();
  sim::InterfaceState s = Interface("candidate", c.vid, c.pid);
  s.faults.attributesFail = c.attributesFail;
  hid.AddInterface(s);

  EXPECT_EQ(FindZuzev().IsTrue(), c.zuzevAccepts);
  // Closing is done whether or not the search matched, so it must be harmless on a link without
  // handles. It also frees the link for the second rule, which examines the same interface.
  link.ClosePair();
  EXPECT_EQ(FindOrvex().IsTrue(), c.orvexAccepts);
  link.ClosePair();
  EXPECT_THAT(hid.OpenHandles(), IsEmpty());
  // A rejected handle is released during the search and an accepted one by ClosePair. Zero
  // releases would be a leak, two a double close.
  for (const auto& h : hid.Handles()) EXPECT_EQ(h.releases, 1) << "h" << h.number;
  ExpectCleanAccounting();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchRuleTest,
    testing::Values(MatchCase{"vendor with A1", ds::kVendorId, ds::kPidA1, false, true, false},
                    MatchCase{"vendor with A2", ds::kVendorId, ds::kPidA2, false, true, false},
                    MatchCase{"vendor with B1", ds::kVendorId, ds::kPidB1, false, true, false},
                    MatchCase{"vendor with B2", ds::kVendorId, ds::kPidB2, false, true, true},
                    MatchCase{"vendor with B3", ds::kVendorId, ds::kPidB3, false, true, false},
                    MatchCase{"vendor, other product", ds::kVendorId, 0x7777, false, false, false},
                    MatchCase{"A1 under another vendor", 0x1234, ds::kPidA1, false, false, false},
                    MatchCase{"B2 under another vendor", 0x1234, ds::kPidB2, false, false, true},
                    MatchCase{"attribute read fails", ds::kVendorId, ds::kPidB2, true, false,
                              false}),
    [](const auto& param) {
      std::string name = param.param.what;
      // GoogleTest allows only letters, digits and underscores in these names, so "vendor, other
      // product" becomes vendor__other_product. Two descriptions that differ only in punctuation
      // would collide.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(DiscoveryTest, PassesOverFaultyInterfacesListedAheadOfTheDevice) {
  hid.AddInterface(Refusing("keyboard"));
  sim::InterfaceState noAttributes = Served("no-attributes", ds::kPidA1);
  noAttributes.faults.attributesFail = true;
  hid.AddInterface(noAttributes);
  sim::InterfaceState noDetail = Served("no-detail", ds::kPidA1);
  noDetail.faults.detailFails = true;
  hid.AddInterface(noDetail);
  sim::InterfaceState vanishedShort = Served("vanished-short", ds::kPidA1);
  vanishedShort.faults.sizeQueryReports = 4;  // the size field, but no room for a terminator
  hid.AddInterface(vanishedShort);
  sim::InterfaceState vanishedSilent = Served("vanished-silent", ds::kPidA1);
  vanishedSilent.faults.sizeQueryReports = -1;  // says nothing at all
  hid.AddInterface(vanishedSilent);
  sim::InterfaceState vanishedTiny = Served("vanished-tiny", ds::kPidA1);
  // One byte is less than even the size field, so the reported size cannot be used as a buffer
  // length for the detail structure.
  vanishedTiny.faults.sizeQueryReports = 1;
  hid.AddInterface(vanishedTiny);
  hid.AddInterface(Served("device", ds::kPidB2));

  ASSERT_EQ(FindOrvex(), Flag16::True());
  EXPECT_EQ(link.DevicePath, "device");
  // Only interfaces with a usable path were opened; the device holds the two open handles.
  std::vector<std::string> opened;
  for (const auto& h : hid.Handles()) opened.push_back(h.path);
  // The refused keyboard has no entry because no handle came of it. The device appears twice, for
  // its plain and its overlapped open.
  EXPECT_THAT(opened, ElementsAre("no-attributes", "device", "device"));
  EXPECT_EQ(hid.OpenHandles().size(), 2u);
  EXPECT_EQ(timeline.Count("CreateFileA(\"\""), 1u) << "the failed detail call gives an empty path";
  ExpectCleanAccounting();
}

TEST_F(DiscoveryTest, OpensTheFirstOfTwoAcceptedDevicesAndNeverTheSecond) {
  hid.AddInterface(Served("first", ds::kPidB1));
  hid.AddInterface(Served("second", ds::kPidB2));
  ASSERT_EQ(FindZuzev(), Flag16::True());
  EXPECT_EQ(link.DevicePath, "first");
  EXPECT_EQ(timeline.Count("CreateFileA(\"second\""), 0u);
  // Indexes start at 0, so the absence of index 1 shows that the walk stops at the match and does
  // not merely ignore later interfaces.
  EXPECT_EQ(timeline.Count("SetupDiEnumDeviceInterfaces(1)"), 0u);
}

// Success depends on the first open alone. Code that uses the link after a successful search must
// therefore still check QueryHandle.
TEST_F(DiscoveryTest, RefusedOverlappedOpenStillFindsTheDevice) {
  sim::InterfaceState s = Served("device", ds::kPidB2);
  s.faults.overlappedOpenRefused = true;
  hid.AddInterface(s);
  ASSERT_EQ(FindOrvex(), Flag16::True());
  EXPECT_TRUE(link.FeatureHandle.IsOpen());
  EXPECT_FALSE(link.QueryHandle.IsOpen());
  ExpectCleanAccounting();
}

TEST_F(DiscoveryTest, FailingClassSetEndsTheSearchAtOnce) {
  hid.AddInterface(Served("device", ds::kPidA1));
  hid.SetClassDevsFails(true);
  EXPECT_EQ(FindZuzev(), Flag16::False());
  EXPECT_TRUE(link.EnumerationDone.IsTrue());
  EXPECT_TRUE(hid.Handles().empty());
  // The walk still asks for index 0 when the class set could not be obtained. That one request
  // fails and ends the loop in the ordinary way.
  EXPECT_EQ(timeline.Count("SetupDiEnumDeviceInterfaces(0) -> 0"), 1u);
  ExpectCleanAccounting();
}

TEST_F(DiscoveryTest, TakesAPathOfSeveralKilobytesWhole) {
  // The path is 5012 characters long: 8 in front, 5000 of filling and 4 at the end. The distinct
  // ending makes a truncated copy show up in the comparison.
  const std::string longPath = "\\\\?\\hid#" + std::string(5000, 'x') + "#end";
  hid.AddInterface(Served(longPath, ds::kPidA1));
  ASSERT_EQ(FindZuzev(), Flag16::True());
  EXPECT_EQ(link.DevicePath, longPath);
  ExpectCleanAccounting();
}

struct CapsFault {
  const char* what;
  bool preparsedFails;
  bool capsFail;
};

class CapsFaultTest : public DiscoveryTest, public testing::WithParamInterface<CapsFault> {};

// A first, healthy search puts 65 into the link. Without it, the zero expected later could simply
// be the initial value.
TEST_P(CapsFaultTest, UnreadableCapsLeaveALengthOfZero) {
  sim::FixedInterface& device = hid.AddInterface(Served("device", ds::kPidA1, 65));
  ASSERT_EQ(FindZuzev(), Flag16::True());
  ASSERT_EQ(link.FeatureReportLength(), 65);
  link.ClosePair();

  // State() gives access to the interface already in the simulator, so the fault takes effect for
  // the next search without adding the device again.
  device.State().faults.preparsedFails = GetParam().preparsedFails;
  device.State().faults.capsFail = GetParam().capsFail;
  // The first search has already logged a HidP_GetCaps, so the later lookup must start behind
  // those events.
  const std::size_t before = timeline.Events().size();
  ASSERT_EQ(FindZuzev(), Flag16::True()) << "the device is still found";
  EXPECT_EQ(link.FeatureReportLength(), 0) << "the old length must not be kept";
  EXPECT_FALSE(link.CapsRead) << "a failed call, not a device with short reports";
  // Preparsed data that were never obtained are never handed on.
  const bool askedForCaps = timeline.Find("HidP_GetCaps", before) != std::string::npos;
  EXPECT_EQ(askedForCaps, !GetParam().preparsedFails);
  // In the Caps row the preparsed data were obtained before the failure, so this also checks that
  // they are freed on that path.
  ExpectCleanAccounting();
}

INSTANTIATE_TEST_SUITE_P(Faults, CapsFaultTest,
                         testing::Values(CapsFault{"Preparsed", true, false},
                                         CapsFault{"Caps", false, true}),
                         [](const auto& param) { return std::string(param.param.what); });

// A length of 40 does not make the search fail. CapsRead separates this case from a failed read,
// where the length is 0; judging whether the length suffices is left to the caller.
TEST_F(DiscoveryTest, CapsThatWereReadSayHowLongTheReportsAreEvenWhenTooShort) {
  hid.AddInterface(Served("device", ds::kPidA1, 40));
  ASSERT_EQ(FindZuzev(), Flag16::True());
  EXPECT_TRUE(link.CapsRead);
  EXPECT_EQ(link.FeatureReportLength(), 40);
}

// The examined interface's IDs are cleared before its attributes are read, so an interface
// whose read fails never carries the IDs of the one examined before it.
TEST_F(DiscoveryTest, AFailedAttributeReadLeavesZeroIdsNotThoseOfTheInterfaceBefore) {
  // The stranger carries the real vendor ID and comes first, so leftover IDs would be visible as
  // nonzero values after the second interface fails.
  hid.AddInterface(Interface("stranger", ds::kVendorId, 0x7777));
  sim::InterfaceState noAttributes = Served("no-attributes", ds::kPidA1);
  noAttributes.faults.attributesFail = true;
  hid.AddInterface(noAttributes);
  EXPECT_EQ(FindZuzev(), Flag16::False());
  EXPECT_EQ(link.Attributes.VendorID, 0);
  EXPECT_EQ(link.Attributes.ProductID, 0);
  // Clearing the IDs must leave Size filled in, because HidD_GetAttributes expects the caller to
  // set it.
  EXPECT_EQ(link.Attributes.Size, sizeof(hid::HIDD_ATTRIBUTES));
  EXPECT_THAT(hid.OpenHandles(), IsEmpty());
}

}  // namespace

namespace {

TEST_F(DiscoveryTest, RepeatedClosesBetweenSearchesReleaseEachHandleExactlyOnce) {
  hid.AddInterface(Served("device", ds::kPidB2));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(FindOrvex(), Flag16::True());
    // The rounds close two, three and four times, nine calls in all for six handles, so the
    // surplus calls must do nothing.
    for (int closes = 0; closes <= round + 1; ++closes) link.ClosePair();
    EXPECT_THAT(hid.OpenHandles(), IsEmpty()) << "before search " << round + 2;
  }
  // Three searches with two opens each; handles stay in this list after they are closed.
  EXPECT_EQ(hid.Handles().size(), 6u);
  for (const auto& h : hid.Handles()) EXPECT_EQ(h.releases, 1) << "h" << h.number;
  ExpectCleanAccounting();
}

TEST_F(DiscoveryTest, FailedSearchKeepsCapsAndLeavesNoHandleOfItsOwn) {
  sim::FixedInterface& device = hid.AddInterface(Served("device", ds::kPidB2, 101));
  ASSERT_EQ(FindOrvex(), Flag16::True());
  link.ClosePair();
  device.State().faults.openRefused = true;
  EXPECT_EQ(FindOrvex(), Flag16::False());
  // The refused open ends the attempt before the capabilities are touched, so 101 survives from
  // the first search. This differs from a found device whose capabilities cannot be read, where
  // the length drops to 0.
  EXPECT_EQ(link.FeatureReportLength(), 101);
  EXPECT_EQ(link.Attributes.ProductID, 0) << "the refused interface's IDs read as zero";
  EXPECT_FALSE(link.FeatureHandle.IsOpen());
  EXPECT_FALSE(link.QueryHandle.IsOpen());
  ExpectCleanAccounting();
}

}  // namespace
