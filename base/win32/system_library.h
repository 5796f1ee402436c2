// Libraries of the system, loaded from the system directory only: never from the folder that
// holds the program (often a download folder, where anything may lie) nor from the current
// one. For the Win32 backends; include after <windows.h>.
#pragma once

#include <string>
#include <string_view>

#include "base/win32/system_search.h"

namespace win32_library {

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

// A library of the system directory, held for as long as its owner lives.
class SystemLibrary {
 public:
  // The library `name`, a bare file name such as L"hid.dll", found the given way; none is
  // held when it is not there or the name holds a folder or a drive.
  SystemLibrary(const wchar_t* name, SystemSearch way) : module_(Load(name, way)) {}
  // The same, found the way this system supports.
  explicit SystemLibrary(const wchar_t* name);
  ~SystemLibrary() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // The library held, or null.
  HMODULE Handle() const { return module_; }

  // The exported function `name` as a pointer of the declared type; null when the library or
  // the function is missing.
  template <typename Function>
  Function Find(const char* name) const {
    return FindIn<Function>(module_, name);
  }

  // The same in a library the process has loaded already, such as kernel32.dll: looked up
  // where it lies, neither loaded nor held.
  template <typename Function>
  static Function FindLoaded(const wchar_t* library, const char* name) {
    return FindIn<Function>(::GetModuleHandleW(library), name);
  }

 private:
  static HMODULE Load(const wchar_t* name, SystemSearch way) {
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

  template <typename Function>
  static Function FindIn(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    const FARPROC address = ::GetProcAddress(module, name);
    if (address == nullptr) return nullptr;
    // Through the generic function pointer type, which every function pointer converts to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  }

  HMODULE module_;
};

// The loader flag came with AddDllDirectory; a loader without that export rejects it.
inline SystemSearch AvailableSystemSearch() {
  const auto addDirectory =
      SystemLibrary::FindLoaded<decltype(&::AddDllDirectory)>(L"kernel32.dll", "AddDllDirectory");
  return addDirectory != nullptr ? SystemSearch::kLoaderFlag : SystemSearch::kFullPath;
}

inline SystemLibrary::SystemLibrary(const wchar_t* name)
    : SystemLibrary(name, AvailableSystemSearch()) {}

}  // namespace win32_library
