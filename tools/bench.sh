#!/usr/bin/env bash
# Builds the benchmarks (preset linux), starts a virtual X display of its own and runs every
# case: both programs' whole update sequence of the largest image in the headless window, in
# the real Qt window offscreen and on the X display, the bare HidD_SetFeature loop, and the
# peak memory of a whole run with the smallest and the largest image. Prints one table.
#
# Usage: tools/bench.sh [--displays FIRST-LAST] [--min-time SECONDS]
#   --displays  X display numbers to pick a free one from (default: Xvfb picks one itself)
#   --min-time  least measured time of each case (default 1)
# Needs: the build's packages (tools/run.sh installs them), Xvfb, python3.
set -euo pipefail
cd "$(dirname "$0")/.."

displays=""
min_time=1
while [ $# -gt 0 ]; do
  case $1 in
    --displays) displays=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    *) echo "usage: $0 [--displays FIRST-LAST] [--min-time SECONDS]" >&2; exit 2 ;;
  esac
done
for tool in Xvfb python3 cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian: xvfb, python3, cmake)" >&2; exit 1; }
done

build=build/linux
bash tools/dev/configure.sh linux >/dev/null
cmake --build --preset linux -j "${JOBS:-$(nproc)}" \
  --target transfer_benchmark transfer_benchmark_qt transfer_peak_memory >/dev/null
bin=$build/bin

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The X display: the first free one of the given range, or one Xvfb picks (written to fd 3).
if [ -n "$displays" ]; then
  display=""
  for n in $(seq "${displays%-*}" "${displays#*-}"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
  done
  [ -n "$display" ] || { echo "bench: no free display in $displays" >&2; exit 1; }
  Xvfb ":$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
else
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=$(head -n1 "$work/display" 2>/dev/null || true)
fi
[ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] ||
  { echo "bench: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

run_cases() {  # name, then the command
  local name=$1
  shift
  echo "bench: $name" >&2
  "$@" --benchmark_min_time="$min_time" --benchmark_out="$work/$name.json" \
    --benchmark_out_format=json >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
}
run_cases headless "$bin/transfer_benchmark"
run_cases offscreen env QT_QPA_PLATFORM=offscreen "$bin/transfer_benchmark_qt"
run_cases xcb env QT_QPA_PLATFORM=xcb DISPLAY=":$display" "$bin/transfer_benchmark_qt"
for bytes in 40 1310679; do
  "$bin/transfer_peak_memory" "$bytes" >>"$work/peak.txt"
done

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
flags=$(sed -n "s/^CMAKE_CXX_FLAGS_${build_type^^}:[A-Z]*=//p" "$build/CMakeCache.txt")
if grep -q '^UPDATER_HARDENING:BOOL=ON' "$build/CMakeCache.txt" &&
  grep -q '^UPDATER_DPKG_BUILDFLAGS:[A-Z]*=/' "$build/CMakeCache.txt"; then
  flags="$flags, Debian's hardening flags"
fi
python3 - "$work" "$build_type" "$flags" "$("$compiler" --version | head -n1)" \
  "$(dpkg-query -W -f '${Version}' libqt6widgets6 2>/dev/null || echo "?")" "$min_time" <<'EOF'
import json, os, re, sys

work, build_type, flags, compiler, qt, min_time = sys.argv[1:7]
rows, context = [], None
for run in ("headless", "offscreen", "xcb"):
    with open(os.path.join(work, run + ".json")) as f:
        data = json.load(f)
    context = context or data["context"]
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("bench: %s: %s" % (b["name"], b.get("error_message")))
        parts = b["name"].split("/")
        if parts[0] == "BM_SetFeatureOnly" and run != "headless":
            continue
        rows.append((parts, b))

def us(value):
    return "%.3f" % value

print("Build %s (%s), %s, Qt %s; %d cores at %d MHz, one used; at least %s s per case"
      % (build_type, flags.strip(), compiler, qt, context["num_cpus"], context["mhz_per_cpu"],
         min_time))
print()
print("| case | window | records | per transfer | µs per record | bare loop µs per record "
      "| overhead µs per record | bar paints (bar px) |")
print("|---|---|---|---|---|---|---|---|")
for parts, b in rows:
    ms = "{:,.1f} {}".format(b["real_time"], b["time_unit"])
    records = "{:,}".format(int(round(b["records"])))
    if parts[0] == "BM_Sequence":
        paints = ("{:,} ({})".format(int(round(b["bar_paints"])), int(b["bar_px"]))
                  if "bar_paints" in b else "—")
        print("| %s sequence | %s | %s | %s | %s | %s | %s | %s |"
              % (parts[1], parts[2], records, ms, us(b["us_per_record"]),
                 us(b["bare_us_per_record"]), us(b["overhead_us_per_record"]), paints))
    else:
        print("| `HidD_SetFeature` alone, %s's report | — | %s | %s | %s | — | — | — |"
              % (parts[1], records, ms, us(b["us_per_record"])))
print()
with open(os.path.join(work, "peak.txt")) as f:
    for line in f:
        m = re.match(r"image (\d+) bytes: (\d+) reports sent, peak resident (\d+) KiB", line)
        if m:
            records = int(m.group(2))
            print("Peak resident memory, Zuzev's whole sequence, %s-byte image (%s record%s): %.1f MiB"
                  % ("{:,}".format(int(m.group(1))), "{:,}".format(records),
                     "" if records == 1 else "s", int(m.group(3)) / 1024))
EOF
