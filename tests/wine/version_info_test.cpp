// Each program's version block as Windows itself reads it (Explorer's Properties use the
// same calls): the project's version in both forms, the program's own names, the maker's
// names as the build's settings give them (any UTF-8 text), the licence holder. The programs
// lie beside this test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Converts in two calls, the first only to learn the length. Invalid UTF-8 makes that length 0 and
// the result empty, instead of text with replacement characters. The sizes passed leave out the
// terminator, so a two-byte "é" gives exactly one wide character.
std::wstring Wide(const std::string& utf8) {
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
  return wide;
}

std::wstring FolderOfThisTest() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  path.resize(length);
  // The last separator stays on, so a file name can be appended directly.
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Owns a copy of one file's version resource. An empty buffer stands for a failed read, and the
// pointer from Fixed() leads into the buffer, so it is valid only while this object lives.
class VersionBlock {
 public:
  explicit VersionBlock(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool Present() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    // The root block holds the fixed part; one shorter than the structure counts as absent.
    if (!Present() || !::VerQueryValueW(data_.data(), L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The string under `name` in the first language the block lists; "<missing>" when absent.
  std::wstring String(const wchar_t* name) const {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* value = nullptr;
    UINT length = 0;
    if (!Present() ||
        !::VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation))
      return L"<missing>";
    const auto* translation = static_cast<const Translation*>(value);
    // For language 0x0409 and code page 0x04b0 the key for ProductName is
    // \StringFileInfo\040904b0\ProductName. The longest name asked for, OriginalFilename, makes 41
    // characters and a terminator, within the 64.
    wchar_t key[64];
    ::wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\%s", translation->language,
                translation->codePage, name);
    // An empty string is reported as missing too.
    if (!::VerQueryValueW(data_.data(), key, &value, &length) || length == 0) return L"<missing>";
    return static_cast<const wchar_t*>(value);
  }

 private:
  std::vector<std::uint8_t> data_;
};

class ProgramVersion : public ::testing::TestWithParam<const char*> {
 protected:
  std::string program = GetParam();
  // Built from program, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  VersionBlock block{FolderOfThisTest() + Wide(program) + L".exe"};
};

TEST_P(ProgramVersion, CarriesTheProjectsVersionAndItsOwnNames) {
  ASSERT_TRUE(block.Present()) << program << ".exe has no version block";
  EXPECT_EQ(block.String(L"FileVersion"), Wide(UPDATER_VERSION));
  EXPECT_EQ(block.String(L"ProductVersion"), Wide(UPDATER_VERSION));
  EXPECT_EQ(block.String(L"ProductName"), Wide(UPDATER_PRODUCT_NAME));
  EXPECT_EQ(block.String(L"CompanyName"), Wide(UPDATER_COMPANY));
  EXPECT_EQ(block.String(L"FileDescription"), Wide(program + " firmware updater"));
  EXPECT_EQ(block.String(L"OriginalFilename"), Wide(program + ".exe"));
  EXPECT_EQ(block.String(L"InternalName"), Wide(program));
  const std::wstring copyright = block.String(L"LegalCopyright");
  // rfind with start 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(copyright.rfind(L"Copyright ", 0), 0u) << "LegalCopyright: " << copyright.c_str();
  EXPECT_NE(copyright.find(L"The Firmware Update authors"), std::wstring::npos);
  EXPECT_NE(copyright.find(Wide(UPDATER_COPYRIGHT)), std::wstring::npos)
      << "the maker's copyright: " << UPDATER_COPYRIGHT;
}

TEST_P(ProgramVersion, FixedPartHoldsTheSameNumbersForAnApplication) {
  const VS_FIXEDFILEINFO* fixed = block.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit numbers: version 1.2.3 gives high 0x00010002 and low 0x00030000,
  // the fourth number being 0.
  const DWORD high = (DWORD{UPDATER_VERSION_MAJOR} << 16) | DWORD{UPDATER_VERSION_MINOR};
  const DWORD low = DWORD{UPDATER_VERSION_PATCH} << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_APP});
  // Only the flags that the mask declares valid count.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a debug or pre-release build";
}

// The program's name becomes part of the test's name, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersion, ::testing::Values(UPDATER_PROGRAM_NAMES),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
