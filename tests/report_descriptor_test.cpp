/*
 * Checks ParseReportDescriptor, which turns the bytes of a HID report descriptor into the input,
 * output and feature lengths of each top-level collection, plus the largest of each over all
 * collections. One half feeds it descriptors loaded from the data folder and compares the results
 * with the rows of vectors.tsv, alone, cut short and joined together. The other half builds small
 * descriptors from byte helpers and runs them through two parameterized suites, one for shapes
 * that must be accepted and one for shapes that must be refused with a given error. The constants
 * and helpers are shared by all the case tables, so a change to one of them shifts many expected
 * lengths.
 */
#include "device_link/platform/report_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef HID_DESCRIPTOR_DIR
#error "HID_DESCRIPTOR_DIR must name the folder holding vectors.tsv and the .hex descriptors"
#endif

namespace hid {

// Readable failure messages for the result types.
std::ostream& operator<<(std::ostream& out, const ReportLengths& l) {
  return out << "{in " << l.input << ", out " << l.output << ", feature " << l.feature << "}";
}

std::ostream& operator<<(std::ostream& out, const CollectionLengths& c) {
  // std::hex stays set on the stream, so std::dec has to come back before the lengths, which would
  // otherwise print in hex like the page and usage.
  return out << std::hex << "{page 0x" << c.usagePage << ", usage 0x" << c.usage << std::dec << ", "
             << c.lengths << "}";
}

// googletest finds these printers by argument-dependent lookup, so they have to sit in hid beside
// the types they print; inside the unnamed namespace below they would not be found. An error
// prints as its enumerator's number, to be looked up in ParseError.
std::ostream& operator<<(std::ostream& out, ParseError e) {
  return out << "ParseError(" << static_cast<int>(e) << ")";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kDataDir = HID_DESCRIPTOR_DIR;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Repeat(int times, const Bytes& part) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Takes the maximum of each report type by itself, so the result may match no single collection:
// {5, 0, 0} and {3, 9, 17} give {5, 9, 17}. An empty list gives the default ReportLengths.
ReportLengths LargestOf(const std::vector<CollectionLengths>& collections) {
  ReportLengths largest;
  for (const CollectionLengths& c : collections) {
    largest.input = std::max(largest.input, c.lengths.input);
    largest.output = std::max(largest.output, c.lengths.output);
    largest.feature = std::max(largest.feature, c.lengths.feature);
  }
  return largest;
}

// ---------------------------------------------------------------------------------------------
// Descriptors of real devices, with the lengths Windows computed for them.

struct RealDescriptor {
  std::string file;
  CollectionLengths expected;
};

std::uint16_t Hex16(const std::string& text) {
  // stoul takes the digits with or without a 0x prefix and throws when there are none. A value
  // above 0xFFFF would lose its high bits in the cast without any message, so table values must
  // fit 16 bits.
  return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

std::uint16_t Dec16(const std::string& text) {
  return static_cast<std::uint16_t>(std::stoul(text, nullptr, 10));
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // An empty field between two tabs is kept, so later columns hold their index, but an empty field
  // at the end of the line is dropped: "a", tab, tab, "b" gives three fields, while "a", tab gives
  // one.
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Columns: file vid pid usage_page usage input_bytes output_bytes feature_bytes source note.
std::vector<RealDescriptor> LoadVectors() {
  std::vector<RealDescriptor> rows;
  // A file that cannot be opened yields no rows and no error here. EveryHexFileHasAVector is the
  // test that reports it.
  std::ifstream in(kDataDir / "vectors.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    // Eight fields reach as far as feature_bytes, the last column used, so source and note may be
    // absent. Blank lines and shorter rows are dropped silently; if the dropped row had a .hex
    // file, EveryHexFileHasAVector then finds that file unlisted.
    if (f.size() < 8) continue;
    // Page and usage are read as hex and the three lengths as decimal. The vid and pid columns are
    // not used.
    rows.push_back({f[0], {Hex16(f[3]), Hex16(f[4]), {Dec16(f[5]), Dec16(f[6]), Dec16(f[7])}}});
  }
  return rows;
}

// Whitespace-separated two-digit hex bytes.
Bytes LoadHex(const std::string& file) {
  std::ifstream in(kDataDir / file);
  // EXPECT rather than ASSERT, because an ASSERT returns from the function without a value and so
  // only compiles where the return type is void. After a failed open the loop reads nothing and
  // the caller gets an empty vector.
  EXPECT_TRUE(in) << "cannot open " << (kDataDir / file);
  Bytes bytes;
  for (std::string token; in >> token;) {
    EXPECT_EQ(token.size(), 2u) << file << ": bad token " << token;
    // A token of the wrong size is reported above but still converted, and one that does not start
    // with a hex digit makes stoul throw, which ends the test.
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  }
  return bytes;
}

class RealDescriptorTest : public testing::TestWithParam<RealDescriptor> {};

TEST_P(RealDescriptorTest, ReproducesWindowsLengths) {
  const Bytes bytes = LoadHex(GetParam().file);
  const DescriptorInfo info = ParseReportDescriptor(bytes);
  ASSERT_TRUE(info.ok()) << info.error;
  // The file must hold exactly one top-level collection. That is also why the largest lengths
  // below can be compared with the same row: with one collection the maximum is that collection.
  ASSERT_EQ(info.collections.size(), 1u);
  EXPECT_EQ(info.collections[0], GetParam().expected);
  EXPECT_EQ(info.largest, GetParam().expected.lengths);
}

// Each descriptor ends with the End Collection of its only TLC, so anything shorter is cut off
// mid-collection or before it and must be refused, never read past its end.
TEST_P(RealDescriptorTest, EveryTruncationIsRejected) {
  const Bytes bytes = LoadHex(GetParam().file);
  // Starts with the empty prefix and stops one byte short of the whole, since the whole descriptor
  // is valid.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // The prefix is copied into a vector of its own, so the bytes after the cut are not there to
    // be read. A read past the end then leaves the vector instead of quietly finding the rest of
    // the descriptor.
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    const DescriptorInfo info = ParseReportDescriptor(prefix);
    EXPECT_FALSE(info.ok()) << "prefix of " << size << " bytes";
    EXPECT_TRUE(info.collections.empty()) << "prefix of " << size << " bytes";
  }
}

// Names each test after its file without the extension, so 046D_B010_0001_0002.hex runs as
// 046D_B010_0001_0002. googletest accepts only letters, digits and underscores here and wants
// every name in a suite to be unique, which limits how files may be named and means a file can
// have only one row.
std::string FileStem(const testing::TestParamInfo<RealDescriptor>& row) {
  return std::filesystem::path(row.param.file).stem().string();
}

INSTANTIATE_TEST_SUITE_P(Devices, RealDescriptorTest, testing::ValuesIn(LoadVectors()), FileStem);

// Compares both ways: a .hex file without a row would never be tested, and a row without a file
// points at nothing. Either one makes the sets differ.
TEST(RealDescriptorData, EveryHexFileHasAVector) {
  std::set<std::string> listed;
  for (const RealDescriptor& row : LoadVectors()) listed.insert(row.file);
  // Without this check an unreadable table and a folder with no .hex files would give two empty
  // sets, which compare equal.
  ASSERT_FALSE(listed.empty()) << "no rows read from " << (kDataDir / "vectors.tsv");
  std::set<std::string> onDisk;
  for (const auto& entry : std::filesystem::directory_iterator(kDataDir)) {
    if (entry.path().extension() == ".hex") onDisk.insert(entry.path().filename().string());
  }
  EXPECT_EQ(listed, onDisk);
}

// The five TLCs of one device, put back together in their original order, as one hidraw node
// would carry them.
TEST(RealDescriptorData, WholeInterfaceKeepsEachCollectionAndTheLargest) {
  const std::vector<std::string> files = {"046D_B010_0001_0002.hex", "046D_B010_000C_0001.hex",
                                          "046D_B010_FF00_0001.hex", "046D_B010_FF00_0002.hex",
                                          "046D_B010_0001_0006.hex"};
  std::vector<CollectionLengths> expected;
  Bytes whole;
  for (const std::string& file : files) {
    for (const RealDescriptor& row : LoadVectors()) {
      // The expected list follows the order of the files above, not of the table, because the
      // parser must return collections in descriptor order and vector comparison is
      // order-sensitive.
      if (row.file == file) expected.push_back(row.expected);
    }
    const Bytes part = LoadHex(file);
    whole.insert(whole.end(), part.begin(), part.end());
  }
  // Catches a listed file that has no row, so that the failure points at the table and not at the
  // parser.
  ASSERT_EQ(expected.size(), files.size());

  const DescriptorInfo info = ParseReportDescriptor(whole);
  ASSERT_TRUE(info.ok()) << info.error;
  EXPECT_EQ(info.collections, expected);
  // Each number is the maximum over the five collections, taken separately for input and output.
  // No collection of this device has a feature report, so that length stays 0 with no byte added
  // for a report ID.
  EXPECT_EQ(info.largest, (ReportLengths{20, 20, 0}));
}

// ---------------------------------------------------------------------------------------------
// Hand-written shapes. Short items with one data byte unless the name says otherwise.

Bytes UsagePage(std::uint8_t page) { return {0x05, page}; }
// The low two bits of a short item's first byte give its data size: 00, 01, 10 and 11 mean 0, 1, 2
// and 4 bytes. So 0x09 carries one byte, and the 0x0B used in a case below is the same item with
// four, the upper two being the usage page.
Bytes Usage(std::uint8_t usage) { return {0x09, usage}; }
Bytes ReportId(std::uint8_t id) { return {0x85, id}; }
Bytes Size(std::uint8_t bits) { return {0x75, bits}; }
Bytes Count(std::uint8_t n) { return {0x95, n}; }
// 0x96 is Report Count with two data bytes, low byte first: 0x0100 becomes 0x96 0x00 0x01. The
// cases use it around the upper limit, where 65534 fields of 8 bits plus the ID byte make 65535
// and are accepted, and 65535 fields make 65536 and are refused.
Bytes Count16(std::uint16_t n) {
  return {0x96, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
}
const Bytes kInput = {0x81, 0x02};
// Differs from kInput only in bit 0, which marks the field as constant. Padding takes up room in
// the report all the same and has to count toward its length.
const Bytes kConstInput = {0x81, 0x03};
const Bytes kOutput = {0x91, 0x02};
const Bytes kFeature = {0xB1, 0x02};
// Push saves the global items, such as Report Size, Report Count and Report ID, and Pop brings
// them back. Both have no data byte, so each is a single byte.
const Bytes kPush = {0xA4};
const Bytes kPop = {0xB4};
// Opens a child collection. Only the application type, 0x01 as in OpenApp, gives an entry in the
// expected results, while fields inside this one count toward the collection around it.
const Bytes kLogical = {0xA1, 0x02};
const Bytes kEnd = {0xC0};

// Report Size, Report Count and the main item.
Bytes Field(std::uint8_t bits, std::uint8_t count, const Bytes& main) {
  // Size and count must come before the main item, which uses the values in force when it is
  // reached. They also stay in force afterwards, so a later bare main item repeats the same field.
  // Field(1, 9, kInput) is 9 bits, rounded up to 2 bytes, and with the report ID byte the length
  // is 3.
  return Cat({Size(bits), Count(count), main});
}

// The start of an application collection of Generic Desktop / Mouse.
Bytes OpenApp() { return Cat({UsagePage(0x01), Usage(0x02), {0xA1, 0x01}}); }

// A whole application collection around `body`.
Bytes App(const Bytes& body) { return Cat({OpenApp(), body, kEnd}); }

// `n` fields of 8 bits in the given main item.
Bytes Bytes8(std::uint8_t n, const Bytes& main) { return Field(8, n, main); }

// The page and usage must match those in OpenApp, as this is the expected result for whatever App
// builds.
CollectionLengths Mouse(ReportLengths lengths) { return {0x01, 0x02, lengths}; }

struct AcceptedCase {
  const char* name;
  Bytes descriptor;
  // One entry per top-level collection, in the order they appear in the descriptor.
  std::vector<CollectionLengths> expected;
};

// Test names for the case tables.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  // googletest uses this as part of the test name, so the names in the tables must be plain
  // letters, digits or underscores and must not repeat within one instantiation.
  return info.param.name;
}

// googletest calls this to show the parameter. Without it a failure would dump the raw bytes of
// the case.
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

// Holds no state. The Lengths, Structure and Skipped tables all run through its one test, so a new
// shape needs only a table row.
class AcceptedShapeTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedShapeTest, ComputesLengths) {
  const DescriptorInfo info = ParseReportDescriptor(GetParam().descriptor);
  ASSERT_TRUE(info.ok()) << info.error;
  EXPECT_EQ(info.error, ParseError::kNone);
  EXPECT_EQ(info.collections, GetParam().expected);
  // The overall maximum is worked out from the expected collections, so a case does not state it
  // separately.
  EXPECT_EQ(info.largest, LargestOf(GetParam().expected));
}

// How fields add up to report lengths.
INSTANTIATE_TEST_SUITE_P(
    Lengths, AcceptedShapeTest,
    testing::Values(
        AcceptedCase{"NoReportIdStillAddsOneByte", App(Bytes8(3, kInput)), {Mouse({4, 0, 0})}},
        AcceptedCase{"BitsRoundUpToWholeBytes",
                     App(Cat({Field(1, 9, kInput), Field(4, 1, kOutput), Field(1, 1, kFeature)})),
                     {Mouse({3, 2, 2})}},
        AcceptedCase{
            "ConstantPaddingCounts",
            App(Cat({Field(1, 5, kInput), Field(1, 3, kConstInput), Bytes8(2, kConstInput)})),
            {Mouse({4, 0, 0})}},
        AcceptedCase{"LargestReportIdWins",
                     App(Cat({ReportId(1), Bytes8(2, kInput), ReportId(2), Bytes8(5, kInput),
                              ReportId(3), Bytes8(3, kInput)})),
                     {Mouse({6, 0, 0})}},
        AcceptedCase{"SeveralFeatureReportsOfDifferentSizes",
                     App(Cat({ReportId(1), Bytes8(4, kFeature), ReportId(2), Bytes8(64, kFeature),
                              ReportId(3), Bytes8(7, kFeature), ReportId(4), Bytes8(8, kInput)})),
                     {Mouse({9, 0, 65})}},
        AcceptedCase{"OneReportIdSizedPerType",
                     App(Cat({ReportId(1), Bytes8(2, kInput), Bytes8(10, kOutput), ReportId(2),
                              Bytes8(3, kFeature)})),
                     {Mouse({3, 11, 4})}},
        // ID 1 is 4 + 8 bits although its fields are split by a child collection and by ID 2.
        AcceptedCase{"FieldsOfOneIdAddUpAcrossChildCollectionsAndOtherIds",
                     App(Cat({ReportId(1), kLogical, Field(4, 1, kInput), kEnd, ReportId(2),
                              Bytes8(1, kInput), ReportId(1), Bytes8(1, kInput)})),
                     {Mouse({3, 0, 0})}},
        AcceptedCase{"ZeroBitFieldsMakeNoReport",
                     App(Cat({Field(0, 8, kInput), Field(8, 0, kOutput)})),
                     {Mouse({0, 0, 0})}},
        AcceptedCase{"TwoByteReportCount",
                     App(Cat({Size(8), Count16(0x0100), kFeature})),
                     {Mouse({0, 0, 257})}},
        AcceptedCase{"FourByteReportSize",
                     App(Cat({{0x77, 0x20, 0x00, 0x00, 0x00}, Count(3), kInput})),
                     {Mouse({13, 0, 0})}},
        AcceptedCase{"LongestReportThatFitsSixteenBits",
                     App(Cat({Size(8), Count16(65534), kFeature})),
                     {Mouse({0, 0, 65535})}},
        AcceptedCase{"TwoByteReportId",
                     App(Cat({{0x86, 0x07, 0x00}, Bytes8(2, kInput)})),
                     {Mouse({3, 0, 0})}}),
    CaseName<AcceptedCase>);

// Gives report ID n a feature field of n bytes, so each report is longer than the one before. The
// longest belongs to ID 255, with 255 bytes and the ID byte, hence 256 in the case that uses it. A
// parser that kept fewer IDs, or ran them together, would come out with another number.
Bytes AllReportIdsWithGrowingFeatures() {
  Bytes body;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int id = 1; id <= 255; ++id) {
    body = Cat({body, ReportId(static_cast<std::uint8_t>(id)),
                Bytes8(static_cast<std::uint8_t>(id), kFeature)});
  }
  return body;
}

// Collections, usages and global state.
INSTANTIATE_TEST_SUITE_P(
    Structure, AcceptedShapeTest,
    testing::Values(
        AcceptedCase{"EachTopLevelCollectionOnItsOwn",
                     Cat({App(Bytes8(4, kInput)),
                          {0x06, 0x00, 0xFF},
                          Usage(0x01),
                          {0xA1, 0x01},
                          Bytes8(2, kInput),
                          Bytes8(8, kOutput),
                          Bytes8(16, kFeature),
                          kEnd}),
                     {Mouse({5, 0, 0}), {0xFF00, 0x01, {3, 9, 17}}}},
        AcceptedCase{"FourByteUsageCarriesItsPage",
                     Cat({UsagePage(0x01),
                          {0x0B, 0x01, 0x00, 0x0C, 0x00},
                          {0xA1, 0x01},
                          Bytes8(1, kInput),
                          kEnd}),
                     {{0x0C, 0x01, {2, 0, 0}}}},
        AcceptedCase{"UsageIsConsumedByTheMainItemAfterIt",
                     Cat({App(Cat({Usage(0x30), Bytes8(1, kInput)})),
                          UsagePage(0x0C),
                          {0xA1, 0x01},
                          Bytes8(1, kInput),
                          kEnd}),
                     {Mouse({2, 0, 0}), {0x0C, 0x00, {2, 0, 0}}}},
        AcceptedCase{"PopRestoresSizeAndCount",
                     App(Cat({Size(8), Count(2), kPush, Size(16), Count(4), kInput, kPop, kInput})),
                     {Mouse({11, 0, 0})}},
        AcceptedCase{
            "PopRestoresReportId",
            App(Cat({ReportId(1), kPush, ReportId(2), Bytes8(4, kInput), kPop, Bytes8(1, kInput)})),
            {Mouse({5, 0, 0})}},
        AcceptedCase{"SixteenNestedPushesAreAllowed",
                     App(Cat({Size(8), Repeat(16, kPush), Count(9), kInput, Repeat(16, kPop),
                              Count(1), kInput})),
                     {Mouse({11, 0, 0})}},
        AcceptedCase{
            "PushLeftOpenAtTheEnd", App(Cat({kPush, Bytes8(1, kInput)})), {Mouse({2, 0, 0})}},
        AcceptedCase{"EveryReportIdFrom1To255",
                     App(AllReportIdsWithGrowingFeatures()),
                     {Mouse({0, 0, 256})}},
        AcceptedCase{"MainItemsOutsideCollectionsBelongToNoCollection",
                     Cat({Bytes8(100, kInput), App(Bytes8(1, kInput)), Bytes8(200, kFeature)}),
                     {Mouse({2, 0, 0})}}),
    CaseName<AcceptedCase>);

// Items to skip, and junk a device leaves after its last collection.
INSTANTIATE_TEST_SUITE_P(
    Skipped, AcceptedShapeTest,
    testing::Values(
        // The long item's payload would be Report ID 0 and a huge feature if read as items.
        AcceptedCase{"LongItemIsSkippedWhole",
                     App(Cat({Bytes8(2, kInput),
                              {0xFE, 0x06, 0x10, 0x85, 0x00, 0xB7, 0xFF, 0xFF},
                              {0xFF},
                              Bytes8(1, kInput)})),
                     {Mouse({4, 0, 0})}},
        AcceptedCase{
            "EmptyLongItem", App(Cat({{0xFE, 0x00, 0x10}, Bytes8(1, kInput)})), {Mouse({2, 0, 0})}},
        AcceptedCase{"LongItemOfMaximumSize",
                     App(Cat({{0xFE, 0xFF, 0x10}, Bytes(255, 0xC0), Bytes8(1, kInput)})),
                     {Mouse({2, 0, 0})}},
        AcceptedCase{"ReservedItemTypeIgnored",
                     App(Cat({{0x0D, 0x85}, {0x0F, 0, 0, 0, 0}, Bytes8(1, kInput)})),
                     {Mouse({2, 0, 0})}},
        AcceptedCase{
            "TrailingZeroBytes", Cat({App(Bytes8(1, kInput)), Bytes(6, 0x00)}), {Mouse({2, 0, 0})}},
        AcceptedCase{"TruncatedItemAfterTheLastCollection",
                     Cat({App(Bytes8(1, kInput)), {0x27, 0xFF, 0xFF}}),
                     {Mouse({2, 0, 0})}},
        AcceptedCase{"TruncatedLongItemAfterTheLastCollection",
                     Cat({App(Bytes8(1, kInput)), {0xFE, 0x40, 0x10, 0x00}}),
                     {Mouse({2, 0, 0})}}),
    CaseName<AcceptedCase>);

struct RejectedCase {
  const char* name;
  Bytes descriptor;
  // The exact error is compared, so when a descriptor is wrong in more than one way the case also
  // fixes which error is reported. A cut item inside an open collection, for instance, must give
  // kTruncated and not kUnbalancedCollection.
  ParseError error;
};

void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.name; }

// Serves four tables. The last, HugeReports, aims at arithmetic that wraps: a size of 0x10000 bits
// times a count of 0x10000 is exactly 2 to the 32nd, which is 0 in 32 bits and would look like a
// field that makes no report.
class RejectedShapeTest : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedShapeTest, RefusesWithoutPartialResult) {
  const DescriptorInfo info = ParseReportDescriptor(GetParam().descriptor);
  EXPECT_FALSE(info.ok());
  EXPECT_EQ(info.error, GetParam().error);
  // This matters most where a valid collection comes before the error, as in
  // ExtraEndCollectionAfterAGoodOne: the lengths already computed must not be handed out.
  EXPECT_TRUE(info.collections.empty());
  EXPECT_EQ(info.largest, ReportLengths{});
}

// One input byte, so its input length is 2 with the ID byte. It is built during static
// initialization from kInput and kEnd, so it must stay below them in the file.
const Bytes kGoodCollection = App(Bytes8(1, kInput));

// In MissingEndOfChildCollection the single End Collection closes the child and leaves the
// application collection open. A stray End Collection is refused even after a good collection,
// where zero bytes and cut-off items are let through. The count of 257 has to stay above
// kMaxTopLevelCollections, so raising that limit means changing it too.
INSTANTIATE_TEST_SUITE_P(
    Structure, RejectedShapeTest,
    testing::Values(RejectedCase{"Empty", {}, ParseError::kNoCollection},
                    RejectedCase{"OnlyGlobalItems", Cat({UsagePage(0x01), Size(8), Count(2)}),
                                 ParseError::kNoCollection},
                    RejectedCase{"MissingEndCollection", Cat({OpenApp(), Bytes8(1, kInput)}),
                                 ParseError::kUnbalancedCollection},
                    RejectedCase{"MissingEndOfChildCollection", Cat({OpenApp(), kLogical, kEnd}),
                                 ParseError::kUnbalancedCollection},
                    RejectedCase{"EndCollectionFirst", kEnd, ParseError::kUnbalancedCollection},
                    RejectedCase{"ExtraEndCollectionAfterAGoodOne", Cat({kGoodCollection, kEnd}),
                                 ParseError::kUnbalancedCollection},
                    RejectedCase{"TooManyTopLevelCollections", Repeat(257, kGoodCollection),
                                 ParseError::kTooManyCollections}),
    CaseName<RejectedCase>);

// Each cut falls inside an open collection; after the last closed one the Skipped table accepts
// the same kind of damage. The second byte of a long item is its payload size and the third its
// tag: 0xFE 0x10 0x10 claims 16 payload bytes where 2 remain, and 0xFE 0x05 ends before the tag.
INSTANTIATE_TEST_SUITE_P(
    Truncated, RejectedShapeTest,
    testing::Values(
        RejectedCase{"TwoByteItemWithOneLeft", Cat({OpenApp(), {0x26, 0xFF}}),
                     ParseError::kTruncated},
        RejectedCase{"FourByteItemWithTwoLeft", Cat({OpenApp(), {0x27, 0xFF, 0xFF}}),
                     ParseError::kTruncated},
        RejectedCase{"LongItemClaimsMoreThanRemains",
                     Cat({OpenApp(), {0xFE, 0x10, 0x10, 0x01, 0x02}}), ParseError::kTruncated},
        RejectedCase{"LongItemHeaderCut", Cat({OpenApp(), {0xFE, 0x05}}), ParseError::kTruncated}),
    CaseName<RejectedCase>);

// Seventeen pushes are one more than the depth accepted by SixteenNestedPushesAreAllowed. The
// stack rules hold outside collections too, as PopBeforeAnyCollection shows. ID 256 arrives as the
// bytes 0x00 0x01 and must be checked at full width, because cut to 8 bits it would be 0. An ID
// item with no data is refused like ID 0.
INSTANTIATE_TEST_SUITE_P(
    GlobalState, RejectedShapeTest,
    testing::Values(RejectedCase{"SeventeenNestedPushes",
                                 App(Cat({Repeat(17, kPush), Bytes8(1, kInput)})),
                                 ParseError::kPushOverflow},
                    RejectedCase{"PopWithoutPush", App(Cat({kPop, Bytes8(1, kInput)})),
                                 ParseError::kPopUnderflow},
                    RejectedCase{"MorePopsThanPushes", App(Cat({kPush, kPop, kPop})),
                                 ParseError::kPopUnderflow},
                    RejectedCase{"PopBeforeAnyCollection", Cat({kPop, kGoodCollection}),
                                 ParseError::kPopUnderflow},
                    RejectedCase{"ReportIdZero", App(Cat({ReportId(0), Bytes8(1, kInput)})),
                                 ParseError::kInvalidReportId},
                    RejectedCase{"ReportIdWithoutData", App(Cat({{0x84}, Bytes8(1, kInput)})),
                                 ParseError::kInvalidReportId},
                    RejectedCase{"ReportId256", App(Cat({{0x86, 0x00, 0x01}, Bytes8(1, kInput)})),
                                 ParseError::kInvalidReportId}),
    CaseName<RejectedCase>);

// Sizes whose product or sum wraps around in 32 or 64 bits must not come out small.
INSTANTIATE_TEST_SUITE_P(
    HugeReports, RejectedShapeTest,
    testing::Values(
        RejectedCase{"MaximalSizeTimesMaximalCount",
                     App({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}),
                     ParseError::kReportTooLong},
        RejectedCase{"ProductIsExactly2To32",
                     App({0x77, 0x00, 0x00, 0x01, 0x00, 0x97, 0x00, 0x00, 0x01, 0x00, 0xB1, 0x02}),
                     ParseError::kReportTooLong},
        RejectedCase{"OneByteOverSixteenBits", App(Cat({Size(8), Count16(65535), kOutput})),
                     ParseError::kReportTooLong},
        RejectedCase{"FieldsThatFitAloneButNotTogether",
                     App(Cat({Size(8), Count16(40000), kInput, kInput})),
                     ParseError::kReportTooLong},
        RejectedCase{"ManyMaximalFieldsOfOneReport",
                     App(Cat({{0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF},
                              Repeat(2, kFeature)})),
                     ParseError::kReportTooLong}),
    CaseName<RejectedCase>);

// The accepting side of the limit that TooManyTopLevelCollections crosses. The count comes from
// the constant, so this test follows when the limit moves.
TEST(ReportDescriptorLimits, AsManyTopLevelCollectionsAsAllowed) {
  const DescriptorInfo info =
      ParseReportDescriptor(Repeat(static_cast<int>(kMaxTopLevelCollections), kGoodCollection));
  ASSERT_TRUE(info.ok()) << info.error;
  EXPECT_EQ(info.collections.size(), kMaxTopLevelCollections);
  EXPECT_EQ(info.largest, (ReportLengths{2, 0, 0}));
}

// Collections that close must not leak their reports into the next one.
TEST(ReportDescriptorLimits, EachCollectionStartsFromZero) {
  // Both collections use report ID 9 on purpose. If the bits of the first stayed in the table, the
  // second would come to 60 + 2 + 1 = 63 bytes instead of 3.
  const Bytes big = App(Cat({ReportId(9), Bytes8(60, kFeature)}));
  const Bytes small = App(Cat({ReportId(9), Bytes8(2, kFeature)}));
  const DescriptorInfo info = ParseReportDescriptor(Cat({big, small}));
  ASSERT_TRUE(info.ok()) << info.error;
  EXPECT_EQ(info.collections,
            (std::vector<CollectionLengths>{Mouse({0, 0, 61}), Mouse({0, 0, 3})}));
}

}  // namespace
}  // namespace hid
