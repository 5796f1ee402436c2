#!/usr/bin/env bash
# Short coverage-guided runs: the report-descriptor parser, seeded with real descriptors, for
# a while; both programs whole against a hostile simulated device, seeded with the committed
# corpus, for a fixed number of runs (docs/fuzzing.md tells how to run them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/dev/install-packages.sh --quiet clang libclang-rt-14-dev cmake make python3

bash tools/dev/configure.sh fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
out=build/fuzz
rm -rf "$out/corpus" && mkdir -p "$out/corpus"
seeds=tests/data/hid-descriptors
python3 - "$seeds" "$out/corpus" <<'PY'
import pathlib, sys
src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for hexfile in src.glob("*.hex"):
    (dst / (hexfile.stem + ".bin")).write_bytes(bytes.fromhex(hexfile.read_text()))
PY
"$out/bin/report_descriptor_fuzz" -max_total_time="${FUZZ_SECONDS:-45}" -print_final_stats=1 \
  "$out/corpus" 2>&1 | tail -n 12

# What the run finds goes into a copy: the committed seeds stay as they are.
programs=$out/program-corpus
rm -rf "$programs" && mkdir -p "$programs" && cp fuzz/corpus/program/* "$programs/"
log=$out/program-fuzz.log
if ! "$out/bin/program_fuzz" -runs="${FUZZ_PROGRAM_RUNS:-20000}" -timeout=60 -print_final_stats=1 \
  -artifact_prefix="$out/" "$programs" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: program_fuzz found a broken rule; the input is in $out/ (crash-*, timeout-*)" >&2
  exit 1
fi
tail -n 6 "$log"
