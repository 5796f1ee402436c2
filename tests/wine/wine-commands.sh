# Sourced by the Wine test scripts. wine_commands_for BUILD_DIR sets, for that build folder,
# the arrays `wine` and `wineserver` and the name `objdump`, by the architecture it was built
# for: a windows-x64 build runs under this machine's 64-bit Wine, a windows-x86 build under
# the 32-bit Wine of the i386 root that tools/wine32/make-root.sh makes.
wine_commands_for() {
  local build=$1 tree
  tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null)
  case $(basename "$objdump") in
    x86_64-w64-mingw32-objdump)
      wine=(/usr/lib/wine/wine64)
      wineserver=(/usr/lib/wine/wineserver)
      ;;
    i686-w64-mingw32-objdump)
      wine=("$tree/tools/wine32/run.sh" /usr/lib/wine/wine)
      wineserver=("$tree/tools/wine32/run.sh" /usr/lib/wine/wineserver)
      ;;
    *)
      echo "wine_commands_for: $build is no mingw-w64 build" >&2
      return 1
      ;;
  esac
}
