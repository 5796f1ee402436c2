#include "device_link/platform/hidraw_hid_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device_link/platform/report_descriptor.h"
#include "tests/support/temp_folder.h"

namespace {

using hid::hidraw::Utf8ToUtf16;
using hid::hidraw::WriteUtf16Le;

// Fills the usable part of a buffer as well as its guard, so a byte that was never written can be
// told from one written as zero.
constexpr std::uint8_t kCanary = 0xCC;

// A buffer of `size` bytes followed by guard bytes that no write may reach.
struct GuardedBuffer {
  // Allocates eight bytes more than asked for: with a length of 100, bytes 0 to 99 are handed out
  // and 100 to 107 are the guard.
  explicit GuardedBuffer(std::size_t length) : bytes(length + 8, kCanary), size(length) {}
  // Exposes only the nominal length, so the code under test cannot know about the guard. The view
  // points into `bytes` and dies with it.
  std::span<std::uint8_t> span() { return {bytes.data(), size}; }
  // Scans from `size` to the end of the vector, so it notices overruns of up to eight bytes past
  // the usable part. Unused bytes before `size` have to be checked separately.
  bool GuardIntact() const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != kCanary) return false;
    return true;
  }
  // The index counts 16-bit units: `Unit(2)` joins bytes 4 and 5, low byte first. Shifting instead
  // of casting a pointer keeps the result independent of host byte order and alignment. There is
  // no bounds check.
  std::uint16_t Unit(std::size_t index) const {
    return static_cast<std::uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
  }
  std::vector<std::uint8_t> bytes;
  std::size_t size;
};

// Sequences of 1, 2, 2, 3 and 4 bytes become six units, because the last code point needs a pair.
// U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
// give 0xDE00.
TEST(Utf8ToUtf16, DecodesEverySequenceLengthIncludingSurrogatePairs) {
  // "A", U+00E9, U+0416, U+20AC, U+1F600
  EXPECT_EQ(Utf8ToUtf16("A\xC3\xA9\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80"),
            (std::u16string{u'A', 0x00E9, 0x0416, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf8ToUtf16(""), u"");
}

// Fixes how many replacement units bad input yields. A sequence with a plausible lead byte
// collapses into one U+FFFD, while 0xFF and 0xFE, which can never start a sequence, yield one
// each. The first literal is split because the hex escape would otherwise swallow the `b`.
TEST(Utf8ToUtf16, ReplacesMalformedInputAndKeepsGoing) {
  // Stray continuation, overlong NUL, encoded surrogate, above U+10FFFF, cut-off sequence.
  EXPECT_EQ(Utf8ToUtf16("a\x80"
                        "b"),
            (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80x"), (std::u16string{0xFFFD, u'x'}));
  // These three bytes would decode to 0xD800, a lone high surrogate, which must not slip into the
  // UTF-16 result.
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80x"), (std::u16string{0xFFFD, u'x'}));
  // Would decode to 0x110000, one past the last valid code point.
  EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80x"), (std::u16string{0xFFFD, u'x'}));
  EXPECT_EQ(Utf8ToUtf16("x\xE2\x82"), (std::u16string{u'x', 0xFFFD}));
  EXPECT_EQ(Utf8ToUtf16("\xFF\xFEy"), (std::u16string{0xFFFD, 0xFFFD, u'y'}));
}

TEST(WriteUtf16Le, WritesLowByteFirstAndATerminatorWhereItFits) {
  GuardedBuffer buffer(100);
  // The result counts bytes of text without the terminator: two units make 4, although six bytes
  // are written.
  EXPECT_EQ(WriteUtf16Le(u"F\u0416", buffer.span()), 4u);
  EXPECT_EQ(buffer.bytes[0], 'F');
  EXPECT_EQ(buffer.bytes[1], 0);
  EXPECT_EQ(buffer.bytes[2], 0x16);
  EXPECT_EQ(buffer.bytes[3], 0x04);
  EXPECT_EQ(buffer.Unit(2), 0);
  EXPECT_EQ(buffer.bytes[6], kCanary);  // nothing past the terminator
  EXPECT_TRUE(buffer.GuardIntact());
}

TEST(WriteUtf16Le, TextThatFillsTheBufferHasNoTerminatorAndLongerTextIsCut) {
  // Three units fill all six bytes, so nothing is left for a terminator. Readers have to go by the
  // returned byte count instead of searching for a zero unit.
  GuardedBuffer exact(6);
  EXPECT_EQ(WriteUtf16Le(u"abc", exact.span()), 6u);
  EXPECT_EQ(exact.Unit(2), u'c');
  EXPECT_TRUE(exact.GuardIntact());

  // Sixty units need 120 bytes; the 100 that are written hold fifty, which makes `Unit(49)` the
  // last one.
  const std::u16string sixty(60, u'p');
  GuardedBuffer query(hid::kStringQueryBytes);
  EXPECT_EQ(WriteUtf16Le(sixty, query.span()), 100u);
  EXPECT_EQ(query.Unit(49), u'p');
  EXPECT_TRUE(query.GuardIntact());
}

TEST(WriteUtf16Le, OddLengthsAndSurrogatePairsNeverSpillOrSplit) {
  GuardedBuffer odd(7);  // three units fit; the last byte stays as it was
  EXPECT_EQ(WriteUtf16Le(u"wxyz", odd.span()), 6u);
  EXPECT_EQ(odd.bytes[6], kCanary);
  EXPECT_TRUE(odd.GuardIntact());

  // Five bytes hold two whole units. After 'a' the high surrogate alone would fit, but half a pair
  // is invalid text, so the pair is dropped, the terminator takes its place and the result is 2.
  const std::u16string withPair{u'a', 0xD83D, 0xDE00};
  GuardedBuffer tight(5);  // room for 'a' and a terminator, not for the pair
  EXPECT_EQ(WriteUtf16Le(withPair, tight.span()), 2u);
  EXPECT_EQ(tight.Unit(1), 0);
  EXPECT_EQ(tight.bytes[4], kCanary);

  GuardedBuffer fits(6);
  EXPECT_EQ(WriteUtf16Le(withPair, fits.span()), 6u);
  EXPECT_EQ(fits.Unit(1), 0xD83D);
  EXPECT_EQ(fits.Unit(2), 0xDE00);
  EXPECT_TRUE(fits.GuardIntact());

  // One byte cannot hold even a terminator, so the buffer must stay untouched.
  GuardedBuffer tiny(1);
  EXPECT_EQ(WriteUtf16Le(u"a", tiny.span()), 0u);
  EXPECT_EQ(tiny.bytes[0], kCanary);
}

// The detail buffer the device link makes: needed size + 1 bytes, cbSize in front.
struct DetailBuffer {
  // The size field has to be in place before the call, because a wrong one is refused. Everything
  // behind it keeps the canary, so `bytes[4]` shows whether any path was written.
  explicit DetailBuffer(std::size_t length) : bytes(length + 8, kCanary), size(length) {
    const hid::DWORD cbSize = sizeof(hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::memcpy(bytes.data(), &cbSize, sizeof cbSize);
  }
  // Points into `bytes`, so it is valid only while this object lives and the vector is not
  // resized.
  hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail() {
    return reinterpret_cast<hid::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bytes.data());
  }
  // The path starts right after the four-byte size field and is read up to the first zero byte.
  // The canary is not zero, so call this only after a write that succeeded and left a terminator.
  std::string Path() const { return std::string(reinterpret_cast<const char*>(&bytes[4])); }
  std::vector<std::uint8_t> bytes;
  std::size_t size;
};

TEST(WriteInterfaceDetail, SizeQueryFailsAndReportsSizeFieldPathAndTerminator) {
  hid::DWORD needed = 0;
  // First half of the usual two-step query: a return of 0 is expected here, and the useful answer
  // is `needed`. The path has 12 characters, giving 4 + 12 + 1 = 17.
  EXPECT_EQ(hid::hidraw::WriteInterfaceDetail("/dev/hidraw3", nullptr, 0, &needed), 0);
  EXPECT_EQ(needed, 4u + 12u + 1u);
}

TEST(WriteInterfaceDetail, WritesThePathWithinTheGivenSizeOnly) {
  const std::string path = "/dev/hidraw17";
  const hid::DWORD needed = static_cast<hid::DWORD>(4 + path.size() + 1);

  // The 13-character path needs 18 bytes, so `bytes[18]` is the first guard byte.
  DetailBuffer exact(needed);
  hid::DWORD reported = 0;
  EXPECT_NE(hid::hidraw::WriteInterfaceDetail(path, exact.detail(), needed, &reported), 0);
  EXPECT_EQ(reported, needed);
  EXPECT_EQ(exact.Path(), path);
  EXPECT_EQ(exact.bytes[needed], kCanary);

  // With 17 bytes the path is not shortened to fit. The call fails, still reports 18 so that the
  // caller can retry, and leaves the path area alone.
  DetailBuffer shortBy1(needed - 1);
  EXPECT_EQ(hid::hidraw::WriteInterfaceDetail(path, shortBy1.detail(), needed - 1, &reported), 0);
  EXPECT_EQ(reported, needed);
  EXPECT_EQ(shortBy1.bytes[4], kCanary);  // nothing written
}

TEST(WriteInterfaceDetail, RejectsAWrongSizeFieldOrABufferSmallerThanTheStructure) {
  // 64 bytes are ample for this path, so the altered size field is the only ground for refusal.
  // The null last argument also shows that a caller may leave out the needed size.
  DetailBuffer wrong(64);
  wrong.bytes[0] = 28;
  EXPECT_EQ(hid::hidraw::WriteInterfaceDetail("/dev/hidraw0", wrong.detail(), 64, nullptr), 0);
  EXPECT_EQ(wrong.bytes[4], kCanary);

  // Here the size field is right but the stated length of 3 does not even cover that field.
  DetailBuffer small(64);
  EXPECT_EQ(hid::hidraw::WriteInterfaceDetail("", small.detail(), 3, nullptr), 0);
}

// Both parsers must consume the whole text. `10000` is valid hex but exceeds 16 bits, and
// 99999999999 exceeds a 32-bit node number; both yield no value instead of a wrapped one.
TEST(SysfsValues, BcdDeviceAndNodeNumbersAreParsedStrictly) {
  EXPECT_EQ(hid::hidraw::ParseBcdDevice("0105"), 0x0105);
  EXPECT_EQ(hid::hidraw::ParseBcdDevice("ffFF"), 0xFFFF);
  EXPECT_EQ(hid::hidraw::ParseBcdDevice(""), std::nullopt);
  EXPECT_EQ(hid::hidraw::ParseBcdDevice("10000"), std::nullopt);
  EXPECT_EQ(hid::hidraw::ParseBcdDevice("01 0"), std::nullopt);

  EXPECT_EQ(hid::hidraw::HidrawNodeNumber("/dev/hidraw12"), 12u);
  EXPECT_EQ(hid::hidraw::HidrawNodeNumber("hidraw0"), 0u);
  EXPECT_EQ(hid::hidraw::HidrawNodeNumber("/dev/hidraw"), std::nullopt);
  EXPECT_EQ(hid::hidraw::HidrawNodeNumber("/dev/hidraw1a"), std::nullopt);
  EXPECT_EQ(hid::hidraw::HidrawNodeNumber("/dev/hidraw99999999999"), std::nullopt);
}

// A vendor collection with one 64-byte feature report (65 with its ID byte), padded with
// Logical Minimum items to exactly `total` bytes, its End Collection the last byte.
std::vector<std::uint8_t> PaddedFeatureDescriptor(std::size_t total) {
  // The head has 7 bytes and the tail 16, so `total` must be at least 23; below that the unsigned
  // subtraction wraps around.
  std::vector<std::uint8_t> d{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
  const std::vector<std::uint8_t> tail{0x85, 0x08, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                       0x00, 0x75, 0x08, 0x95, 0x40, 0xB1, 0x02, 0xC0};
  // Padding pairs can only fill an even gap. For 4096 the gap is 4073, so one single-byte item
  // goes in first and 2036 pairs follow.
  if ((total - d.size() - tail.size()) % 2 == 1) d.push_back(0x14);  // Logical Minimum, no data
  while (d.size() + tail.size() < total) d.insert(d.end(), {0x15, 0x00});
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

std::filesystem::path WriteFile(const testing_support::TempFolder& folder, const std::string& name,
                                const std::vector<std::uint8_t>& bytes) {
  const auto path = folder.Path() / name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // test reads the file back.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Ends the test process with SIGALRM if a call blocks, so a regression fails in seconds.
class BlockingGuard {
 public:
  // A process has just one alarm timer, so a second guard would replace the first one's deadline,
  // and whichever ended first would cancel it for both.
  explicit BlockingGuard(unsigned seconds) { ::alarm(seconds); }
  ~BlockingGuard() { ::alarm(0); }
  // A copy's destructor would cancel the alarm while the original still relied on it.
  BlockingGuard(const BlockingGuard&) = delete;
  BlockingGuard& operator=(const BlockingGuard&) = delete;
};

TEST(ReadDescriptorFile, ReadsADescriptorOfTheKernelsLargestSizeWhole) {
  // The test depends on these limits lying one byte apart: a descriptor of 4096 bytes fits the
  // file path but not the ioctl.
  static_assert(hid::hidraw::kMaxDescriptorBytes == 4096);
  static_assert(hid::hidraw::kMaxIoctlDescriptorBytes == 4095);
  testing_support::TempFolder folder;
  const auto descriptor = PaddedFeatureDescriptor(4096);
  ASSERT_EQ(descriptor.size(), 4096u);
  const auto file = WriteFile(folder, "report_descriptor", descriptor);

  // The second argument is the length the node reported. The content is returned only if the file
  // has exactly that length.
  const auto read = hid::hidraw::ReadDescriptorFile(file, 4096);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, descriptor);
  const hid::DescriptorInfo info = hid::ParseReportDescriptor(*read);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.largest.feature, 65);

  // What the ioctl could hand out, one byte short, lacks the End Collection: unusable.
  EXPECT_FALSE(
      hid::ParseReportDescriptor(std::span(*read).first(hid::hidraw::kMaxIoctlDescriptorBytes))
          .ok());
}

TEST(ReadDescriptorFile, RefusesAFileOfAnotherLengthThanTheNodeReported) {
  testing_support::TempFolder folder;
  const auto exact = WriteFile(folder, "exact", PaddedFeatureDescriptor(4096));
  // Stopping after 4095 bytes would return a cut descriptor that looks complete, so the reader has
  // to notice that more data follows.
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(exact, 4095), std::nullopt);  // longer
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(exact, 100), std::nullopt);
  const auto shorter = WriteFile(folder, "shorter", PaddedFeatureDescriptor(4000));
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(shorter, 4096), std::nullopt);
  const auto empty = WriteFile(folder, "empty", {});
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(empty, 1), std::nullopt);
  // Sizes the kernel never reports.
  const auto larger = WriteFile(folder, "larger", PaddedFeatureDescriptor(4097));
  // The expected length matches the file here, as it does for the empty file below, so the refusal
  // comes from the permitted range and not from a mismatch.
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(larger, 4097), std::nullopt);
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(empty, 0), std::nullopt);
}

TEST(ReadDescriptorFile, RefusesWhatIsNoRegularFileWithoutBlocking) {
  testing_support::TempFolder folder;
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile((folder.Path() / "missing").string(), 20),
            std::nullopt);
  // A directory can be opened for reading on Linux, so a successful open alone does not prove that
  // there is a file to read.
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(folder.Path().string(), 20), std::nullopt);
  const auto fifo = folder.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  BlockingGuard guard(5);  // a FIFO without a writer blocks an open that waits for one
  EXPECT_EQ(hid::hidraw::ReadDescriptorFile(fifo.string(), 20), std::nullopt);
}

// A released token must not come back for a later entry, or a stale handle would silently reach
// another object. `Find` returns a pointer to the stored value, or null for an unknown token, and
// `Remove` tells whether there was anything to remove.
TEST(TokenTable, TokensAreNeverInvalidNorReusedAndReleaseOnce) {
  hid::hidraw::TokenTable<int> table(2);
  void* first = table.Add(1);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, hid::InvalidHandle());
  ASSERT_NE(table.Find(first), nullptr);
  EXPECT_EQ(*table.Find(first), 1);
  EXPECT_TRUE(table.Remove(first));
  EXPECT_FALSE(table.Remove(first));
  EXPECT_EQ(table.Find(first), nullptr);
  void* second = table.Add(2);
  EXPECT_NE(second, first);
  EXPECT_EQ(table.Find(hid::InvalidHandle()), nullptr);
  EXPECT_EQ(table.Find(nullptr), nullptr);

  // A token of one kind is unknown to a table of another.
  hid::hidraw::TokenTable<int> other(3);
  void* foreign = other.Add(3);
  EXPECT_NE(foreign, second);
  EXPECT_EQ(table.Find(foreign), nullptr);
  EXPECT_FALSE(table.Remove(foreign));
}

TEST(WindowsErrorOf, ADeviceThatWentAwayIsToldFromOneThatRefused) {
  struct Case {
    int error;
    hid::DWORD code;
  };
  const Case cases[] = {
      {ENODEV, hid::kErrorDeviceNotConnected},
      {ENXIO, hid::kErrorDeviceNotConnected},
      {ESHUTDOWN, hid::kErrorDeviceNotConnected},
      {ENOENT, hid::kErrorDeviceNotConnected},
      {EPIPE, hid::kErrorGenFailure},
      {EIO, hid::kErrorGenFailure},
      {EPROTO, hid::kErrorGenFailure},
      {ENOTTY, hid::kErrorGenFailure},
      {ETIMEDOUT, hid::kErrorSemTimeout},
      {EACCES, hid::kErrorAccessDenied},
      {EPERM, hid::kErrorAccessDenied},
      {EBUSY, hid::kErrorSharingViolation},
      {EBADF, hid::kErrorInvalidHandle},
      {EINVAL, hid::kErrorInvalidParameter},
      {EMSGSIZE, hid::kErrorInvalidParameter},
      {ENOMEM, hid::kErrorNotEnoughMemory},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hid::hidraw::WindowsErrorOf(c.error), c.code) << std::strerror(c.error);
}

// The backend without a HID device: every call that is handed something it did not make
// refuses, and what it made it releases once.
class HidrawBackendWithoutDevice : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so handles and sets made in one test are
  // unknown to the next.
  std::unique_ptr<hid::HidApi> api = hid::MakeHidrawHidApi();
};

TEST_F(HidrawBackendWithoutDevice, RejectsUnknownHandlesSetsAndPreparsedData) {
  EXPECT_EQ(api->CloseHandle(hid::InvalidHandle()), 0);
  EXPECT_EQ(api->CloseHandle(nullptr), 0);
  // The size field is correct, which leaves the handle as the reason for refusal.
  hid::HIDD_ATTRIBUTES attributes{sizeof(hid::HIDD_ATTRIBUTES), 0, 0, 0};
  EXPECT_EQ(api->HidD_GetAttributes(hid::InvalidHandle(), &attributes), 0);
  std::array<std::uint8_t, 65> report{};
  EXPECT_EQ(api->HidD_SetFeature(hid::InvalidHandle(), report.data(), 65), 0);
  std::array<std::uint8_t, 100> text{};
  EXPECT_EQ(api->HidD_GetProductString(hid::InvalidHandle(), text.data(), 100), 0);
  hid::HIDP_CAPS caps{};
  // Its address is a valid non-null pointer that the backend never issued. Treating it as
  // preparsed data would read past a single int.
  int notPreparsed = 0;
  EXPECT_EQ(api->HidP_GetCaps(&notPreparsed, &caps), hid::kHidpStatusInvalidPreparsedData);
  EXPECT_EQ(api->HidD_FreePreparsedData(&notPreparsed), 0);
  EXPECT_EQ(api->SetupDiDestroyDeviceInfoList(hid::InvalidDeviceInfoSet()), 0);
}

TEST_F(HidrawBackendWithoutDevice, OpensOnlyCharacterDevicesAndClosesEachOnce) {
  const auto file = std::filesystem::temp_directory_path() / "hidraw_backend_test_plain_file";
  std::ofstream(file) << "not a device";
  EXPECT_EQ(api->CreateFileA(file.c_str(), hid::kGenericRead | hid::kGenericWrite, 3, nullptr,
                             hid::kOpenExisting, 0, nullptr),
            hid::InvalidHandle());
  std::filesystem::remove(file);
  EXPECT_EQ(api->GetLastError(), hid::kErrorFileNotFound) << "not a device node";
  EXPECT_EQ(api->CreateFileA("/nonexistent/hidraw0", hid::kGenericRead | hid::kGenericWrite, 3,
                             nullptr, hid::kOpenExisting, 0, nullptr),
            hid::InvalidHandle());
  EXPECT_EQ(api->GetLastError(), hid::kErrorFileNotFound);

  // /dev/null opens but answers no hidraw request.
  hid::HANDLE handle =
      api->CreateFileA("/dev/null", hid::kGenericRead | hid::kGenericWrite, 3, nullptr,
                       hid::kOpenExisting, hid::kFileFlagOverlapped, nullptr);
  ASSERT_NE(handle, hid::InvalidHandle());
  hid::HIDD_ATTRIBUTES attributes{sizeof(hid::HIDD_ATTRIBUTES), 0, 0, 0};
  EXPECT_EQ(api->HidD_GetAttributes(handle, &attributes), 0);
  hid::PHIDP_PREPARSED_DATA preparsed = nullptr;
  EXPECT_EQ(api->HidD_GetPreparsedData(handle, &preparsed), 0);
  std::array<std::uint8_t, 65> report{};
  EXPECT_EQ(api->HidD_SetFeature(handle, report.data(), 65), 0);
  EXPECT_EQ(api->GetLastError(), hid::kErrorGenFailure) << "the node answered and refused";
  // A handle is no preparsed data and a set is no handle: neither is released by mistake.
  hid::HIDP_CAPS caps{};
  EXPECT_EQ(api->HidP_GetCaps(handle, &caps), hid::kHidpStatusInvalidPreparsedData);
  EXPECT_EQ(api->HidD_FreePreparsedData(handle), 0);
  hid::GUID guid{};
  api->HidD_GetHidGuid(&guid);
  hid::HDEVINFO set = api->SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  EXPECT_EQ(api->CloseHandle(set), 0);
  EXPECT_NE(api->SetupDiDestroyDeviceInfoList(set), 0);
  EXPECT_NE(api->CloseHandle(handle), 0);
  EXPECT_EQ(api->CloseHandle(handle), 0);
  EXPECT_EQ(api->GetLastError(), hid::kErrorInvalidHandle);
  EXPECT_EQ(api->HidD_SetFeature(handle, report.data(), 65), 0);
  EXPECT_EQ(api->GetLastError(), hid::kErrorInvalidHandle);
}

TEST_F(HidrawBackendWithoutDevice, WrongStructureSizesAreRefused) {
  hid::HANDLE handle = api->CreateFileA("/dev/null", hid::kGenericRead | hid::kGenericWrite, 3,
                                        nullptr, hid::kOpenExisting, 0, nullptr);
  ASSERT_NE(handle, hid::InvalidHandle());
  hid::HIDD_ATTRIBUTES attributes{11, 0x1234, 0x5678, 0x9ABC};
  EXPECT_EQ(api->HidD_GetAttributes(handle, &attributes), 0);
  EXPECT_EQ(attributes.VendorID, 0x1234);  // untouched on refusal
  api->CloseHandle(handle);

  hid::GUID guid{};
  api->HidD_GetHidGuid(&guid);
  hid::HDEVINFO set = api->SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  ASSERT_NE(set, hid::InvalidDeviceInfoSet());
  hid::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = 28 + 1;
  EXPECT_EQ(api->SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data), 0);
  EXPECT_EQ(api->GetLastError(), hid::kErrorInvalidParameter);
  data.cbSize = sizeof(data);
  EXPECT_EQ(api->SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 100000, &data), 0);
  EXPECT_EQ(api->GetLastError(), hid::kErrorNoMoreItems);
  EXPECT_NE(api->SetupDiDestroyDeviceInfoList(set), 0);
  EXPECT_EQ(api->SetupDiDestroyDeviceInfoList(set), 0);
}

TEST_F(HidrawBackendWithoutDevice, ClassSetListsHidrawNodesInOrderAndOtherClassesEmpty) {
  hid::GUID guid{};
  api->HidD_GetHidGuid(&guid);
  EXPECT_EQ(guid.Data1, 0x4D1E55B2u);
  hid::GUID other = guid;
  // Differs from the HID class in a single bit, so a set filled without comparing the class would
  // show up on a machine that has hidraw nodes.
  other.Data1 ^= 1;
  hid::HDEVINFO empty = api->SetupDiGetClassDevsA(&other, nullptr, nullptr,
                                                  hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  hid::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  EXPECT_EQ(api->SetupDiEnumDeviceInterfaces(empty, nullptr, &other, 0, &data), 0);
  api->SetupDiDestroyDeviceInfoList(empty);

  // Whatever this machine has: every member's path is a hidraw node, in the kernel's order,
  // and the walk fails just past the last one.
  hid::HDEVINFO set = api->SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                hid::kDigcfPresent | hid::kDigcfDeviceInterface);
  std::vector<unsigned> numbers;
  hid::DWORD index = 0;
  // The first 0 ends the walk and leaves `index` equal to the number of members. With no hidraw
  // nodes the body never runs and the order check passes on an empty list.
  for (; api->SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data) != 0; ++index) {
    hid::DWORD needed = 0;
    EXPECT_EQ(api->SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr), 0);
    // Sized from the query just made, since path lengths differ: `/dev/hidraw9` needs 17 bytes and
    // `/dev/hidraw10` needs 18.
    DetailBuffer detail(needed);
    ASSERT_NE(api->SetupDiGetDeviceInterfaceDetailA(set, &data, detail.detail(), needed, &needed,
                                                    nullptr),
              0);
    const auto number = hid::hidraw::HidrawNodeNumber(detail.Path());
    ASSERT_TRUE(number.has_value()) << detail.Path();
    numbers.push_back(*number);
  }
  // Compares numbers, not text, so node 2 has to come before node 10.
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  data.Reserved = index + 1;  // a member the set does not have
  // A size query returns 0 even when it works, so `needed` staying 0 is what marks the member as
  // unknown.
  hid::DWORD needed = 0;
  EXPECT_EQ(api->SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr), 0);
  EXPECT_EQ(needed, 0u);
  api->SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
