#!/usr/bin/env bash
# Builds the benchmarks (preset linux), starts a virtual X display of its own and runs every
# case: both programs' whole update sequence of the largest image in the headless window, in
# the real Qt window offscreen and on the X display, the bare HidD_SetFeature loop, and the
# peak memory of a whole run with the smallest and the largest image. Every benchmark program
# runs several times, each a process of its own; the table gives the least, the median and the
# most of each case's time over the runs, and the machine it was measured on.
#
# Usage: tools/bench.sh [--displays FIRST-LAST] [--min-time SECONDS] [--runs N]
#   --displays  X display numbers to pick a free one from (default: Xvfb picks one itself)
#   --min-time  least measured time of each case in each run (default 1)
#   --runs      runs of every case, at least 5 (default 5)
# Needs: the build's packages (tools/run.sh installs them), Xvfb, python3.
set -euo pipefail
cd "$(dirname "$0")/.."

displays=""
min_time=1
runs=5
usage="usage: $0 [--displays FIRST-LAST] [--min-time SECONDS] [--runs N]"
while [ $# -gt 0 ]; do
  case $1 in
    --displays) displays=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
# Fewer runs give no spread worth the name.
[[ $runs =~ ^[0-9]+$ ]] && [ "$runs" -ge 5 ] || { echo "bench: --runs must be 5 or more" >&2; exit 2; }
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

run_cases() {  # name, run number, then the command
  local name=$1 run=$2
  shift 2
  echo "bench: $name, run $run of $runs" >&2
  "$@" --benchmark_min_time="$min_time" --benchmark_out="$work/$name-$run.json" \
    --benchmark_out_format=json >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
}
# The runs of the three take turns, so that a slow spell of the machine spreads over all.
for run in $(seq "$runs"); do
  run_cases headless "$run" "$bin/transfer_benchmark"
  run_cases offscreen "$run" env QT_QPA_PLATFORM=offscreen "$bin/transfer_benchmark_qt"
  run_cases xcb "$run" env QT_QPA_PLATFORM=xcb DISPLAY=":$display" "$bin/transfer_benchmark_qt"
done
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
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
python3 - "$work" "$build_type" "$flags" "$("$compiler" --version | head -n1)" \
  "$(dpkg-query -W -f '${Version}' libqt6widgets6 2>/dev/null || echo "?")" "$min_time" \
  "$runs" "${cpu:-unknown processor}" "$(uname -sr)" "$(date -u +%Y-%m-%d)" <<'EOF'
import json, os, re, statistics, sys

work, build_type, flags, compiler, qt, min_time, runs, cpu, kernel, day = sys.argv[1:11]
runs = int(runs)
cases, order, context = {}, [], None
for kind in ("headless", "offscreen", "xcb"):
    for run in range(1, runs + 1):
        with open(os.path.join(work, "%s-%d.json" % (kind, run))) as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                sys.exit("bench: %s: %s" % (b["name"], b.get("error_message")))
            parts = b["name"].split("/")
            if parts[0] == "BM_SetFeatureOnly" and kind != "headless":
                continue
            key = tuple(parts)
            if key not in cases:
                cases[key] = []
                order.append(key)
            cases[key].append(b)

def spread(values, form):
    values = sorted(values)
    return " / ".join(form(v) for v in (values[0], statistics.median(values), values[-1]))

def us(value):
    return "%.3f" % value

print("Measured %s on %s, %d cores at %d MHz, one used; %s" %
      (day, cpu, context["num_cpus"], context["mhz_per_cpu"], kernel))
print("Build %s (%s), %s, Qt %s; %d runs of every case, each at least %s s; "
      "times are least / median / most over the runs" % (build_type, flags.strip(), compiler, qt,
                                                         runs, min_time))
print()
print("| case | window | records | per transfer | µs per record | bare loop µs per record "
      "| overhead µs per record | bar paints (bar px) |")
print("|---|---|---|---|---|---|---|---|")
for parts in order:
    results = cases[parts]
    b = results[0]
    unit = b["time_unit"]
    ms = spread([r["real_time"] for r in results], lambda v: "{:,.1f}".format(v)) + " " + unit
    per_record = spread([r["us_per_record"] for r in results], us)
    records = "{:,}".format(int(round(b["records"])))
    if parts[0] == "BM_Sequence":
        paints = sorted({(int(round(r["bar_paints"])), int(r["bar_px"])) for r in results
                         if "bar_paints" in r})
        paints = ", ".join("{:,} ({})".format(p, px) for p, px in paints) or "—"
        print("| %s sequence | %s | %s | %s | %s | %s | %s | %s |"
              % (parts[1], parts[2], records, ms, per_record,
                 spread([r["bare_us_per_record"] for r in results], us),
                 spread([r["overhead_us_per_record"] for r in results], us), paints))
    else:
        print("| `HidD_SetFeature` alone, %s's report | — | %s | %s | %s | — | — | — |"
              % (parts[1], records, ms, per_record))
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
