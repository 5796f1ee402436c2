#!/usr/bin/env bash
# A short coverage-guided run of the report-descriptor parser, seeded with real descriptors.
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
