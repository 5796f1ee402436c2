# Sourced by the test scripts, in bash and in the kernel-test guests' busybox sh.
# load_build_settings FILE reads a build's settings (BUILD/generated/build_settings.sh, written
# by cmake/Settings.cmake: UPDATER_VID, UPDATER_PID_A1..B3 and the guards as upper-case hex
# without 0x, the shipped programs, the maker's names) and derives the IDs of strangers that
# are none of the family's, whatever IDs the maker chose:
#   STRANGER_VID    a vendor that is not the family's
#   OTHER_VID       a second one, unlike both
#   OTHER_PID       a product ID that is none of the family's five
#   UNRELATED_PID   another one, unlike OTHER_PID too
load_build_settings() {
  [ -f "$1" ] || { echo "no build settings at $1 (configure the build first)" >&2; return 1; }
  . "$1" || return 1
  UPDATER_FAMILY_PIDS="$UPDATER_PID_A1 $UPDATER_PID_A2 $UPDATER_PID_B1 $UPDATER_PID_B2 $UPDATER_PID_B3"
  STRANGER_VID=$(first_unlike "$UPDATER_VID" 7A7A 7A7B) &&
    OTHER_VID=$(first_unlike "$UPDATER_VID $STRANGER_VID" 1209 120A 120B) &&
    OTHER_PID=$(first_unlike "$UPDATER_FAMILY_PIDS" 0C01 0C02 0C03 0C04 0C05 0C06) &&
    UNRELATED_PID=$(first_unlike "$UPDATER_FAMILY_PIDS $OTHER_PID" 5BF0 5BF1 5BF2 5BF3 5BF4 5BF5 5BF6)
}

# first_unlike "TAKEN..." CANDIDATE...: the first candidate that is not taken.
first_unlike() {
  taken=" $1 "
  shift
  for candidate in "$@"; do
    case $taken in *" $candidate "*) ;; *) echo "$candidate"; return 0 ;; esac
  done
  return 1
}

# ships PROGRAM: whether the build ships that program (UPDATER_PROGRAMS).
ships() { case " $UPDATER_PROGRAMS " in *" $1 "*) return 0 ;; esac; return 1; }

# A guard's bytes ("5A A5 01") as one hex string ("5AA501").
guard_hex() { echo "$1" | tr -d ' '; }
