# One warning set for every target of ours. Warnings are errors in the presets and in CI; a
# plain configure (a packager's, a newer compiler's) only shows them.
option(UPDATER_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (on in the presets)" OFF)
add_library(updater_warnings INTERFACE)
if(MSVC)
  target_compile_options(updater_warnings INTERFACE /W4)
else()
  target_compile_options(updater_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::string concatenation at -O2 and above as overlapping copies.
    target_compile_options(updater_warnings INTERFACE -Wno-restrict)
  endif()
  if(UPDATER_WARNINGS_AS_ERRORS)
    target_compile_options(updater_warnings INTERFACE -Werror)
  endif()
endif()
