// The two ways a Windows program can keep a library load to the system directory; which one
// a system supports is told by win32_library::AvailableSystemSearch (system_library.h).
#pragma once

namespace win32_library {

enum class SystemSearch {
  // LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32: Windows 8 and later, and Windows 7
  // with the loader update that brought AddDllDirectory.
  kLoaderFlag,
  // The library's full path in the folder GetSystemDirectoryW names: a loader without that
  // update rejects the flag but loads a full path from exactly there.
  kFullPath,
};

}  // namespace win32_library
