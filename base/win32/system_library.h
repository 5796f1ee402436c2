// Libraries of the system, loaded from the system directory only: never from the folder that
// holds the program (often a download folder, where anything may lie) nor from the current
// one. For the Win32 backends; include after <windows.h>.
#pragma once

#include <string>
#include <string_view>

#include "base/win32/system_search.h"

namespace win32_library {

// The loader flag came with AddDllDirectory; a loader without that export rejects it.
inline SystemSearch AvailableSystemSearch() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const bool flagKnown =
      kernel != nullptr && ::GetProcAddress(kernel, "AddDllDirectory") != nullptr;
  return flagKnown ? SystemSearch::kLoaderFlag : SystemSearch::kFullPath;
}

// The system directory, ending in a backslash; empty when the system does not tell it.
inline std::wstring SystemDirectory() {
  const UINT needed = ::GetSystemDirectoryW(nullptr, 0);  // counts the terminating zero
  if (needed == 0) return {};
  std::wstring folder(needed, L'\0');
  const UINT length = ::GetSystemDirectoryW(folder.data(), needed);
  if (length == 0 || length >= needed) return {};
  folder.resize(length);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

// The library `name`, a bare file name such as L"hid.dll", from the system directory, found
// the given way; null when it is not there or the name holds a folder or a drive.
inline HMODULE LoadSystemLibrary(const wchar_t* name, SystemSearch way) {
  if (name == nullptr) return nullptr;
  const std::wstring_view file(name);
  if (file.empty() || file.find_first_of(L"\\/:") != std::wstring_view::npos) return nullptr;
  if (way == SystemSearch::kLoaderFlag)
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::wstring folder = SystemDirectory();
  if (folder.empty()) return nullptr;
  const std::wstring path = folder + std::wstring(file);
  // A library loaded by its full path has its own imports looked for beside it first, that
  // is in the system directory too.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

inline HMODULE LoadSystemLibrary(const wchar_t* name) {
  return LoadSystemLibrary(name, AvailableSystemSearch());
}

}  // namespace win32_library
