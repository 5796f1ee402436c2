// System libraries come from the system directory only, whichever way the loader is asked:
// this test lives in a folder of its own with a planted hid.dll beside it, as a download
// folder might hold one, and the default search order takes that one (the control).

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include <windows.h>

#include "base/win32/system_library.h"

namespace {

using win32_library::SystemSearch;
using AnyFunction = void (*)();

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// The folder of a module's file, ending in a backslash, in lower case.
std::wstring FolderOf(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(module, path.data(), MAX_PATH);
  path.resize(length);
  return Lower(path.substr(0, path.find_last_of(L'\\') + 1));
}

class SystemLibrary : public ::testing::TestWithParam<SystemSearch> {};

TEST(DefaultSearchOrder, TakesTheLibraryBesideTheProgram) {
  // Without this the tests below could not fail.
  const HMODULE planted = ::LoadLibraryW(L"hid.dll");
  ASSERT_NE(planted, nullptr);
  EXPECT_EQ(FolderOf(planted), FolderOf(nullptr));
  EXPECT_EQ(::GetProcAddress(planted, "HidD_GetHidGuid"), nullptr) << "not the planted hid.dll";
  ::FreeLibrary(planted);
}

TEST_P(SystemLibrary, TakesTheSystemsCopyOverTheOneBesideTheProgram) {
  const win32_library::SystemLibrary library(L"hid.dll", GetParam());
  const HMODULE module = library.Handle();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FolderOf(module), Lower(win32_library::SystemDirectory()));
  EXPECT_NE(FolderOf(module), FolderOf(nullptr));
  EXPECT_NE(library.Find<AnyFunction>("HidD_GetHidGuid"), nullptr);
}

TEST_P(SystemLibrary, FindsNothingForAMissingLibraryOrANameWithAFolder) {
  const std::wstring fullPath = win32_library::SystemDirectory() + L"hid.dll";
  for (const wchar_t* name : {L"no-such-library.dll", L"", L"..\\system32\\hid.dll", L"./hid.dll",
                              L"C:hid.dll", fullPath.c_str()}) {
    SCOPED_TRACE(testing::Message() << name);
    EXPECT_EQ(win32_library::SystemLibrary(name, GetParam()).Handle(), nullptr);
  }
  EXPECT_EQ(win32_library::SystemLibrary(nullptr, GetParam()).Handle(), nullptr);
}

TEST(LoadedLibrary, GivesTheFunctionsOfALoadedLibraryAndLoadsNoOther) {
  EXPECT_NE(
      win32_library::SystemLibrary::FindLoaded<AnyFunction>(L"kernel32.dll", "GetProcAddress"),
      nullptr);
  EXPECT_EQ(
      win32_library::SystemLibrary::FindLoaded<AnyFunction>(L"kernel32.dll", "NoSuchFunction"),
      nullptr);
  ASSERT_EQ(::GetModuleHandleW(L"winmm.dll"), nullptr) << "winmm.dll is loaded already";
  EXPECT_EQ(win32_library::SystemLibrary::FindLoaded<AnyFunction>(L"winmm.dll", "timeBeginPeriod"),
            nullptr);
  EXPECT_EQ(::GetModuleHandleW(L"winmm.dll"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothWays, SystemLibrary,
                         ::testing::Values(SystemSearch::kLoaderFlag, SystemSearch::kFullPath),
                         [](const auto& param) {
                           return param.param == SystemSearch::kLoaderFlag ? "LoaderFlag"
                                                                           : "FullPath";
                         });

}  // namespace
