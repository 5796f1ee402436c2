#!/usr/bin/env bash
# Writes the firmware images of the Wine kernel test's cases into DIR: fixed pseudo-random
# bytes, so that no two records are alike and a record sent out of place shows in the log.
# Usage: make-images.sh DIR
set -euo pipefail
mkdir -p "$1"
python3 - "$1" <<'PY'
import random, sys
images = {
    "stranger.bin": 10 * 40,
    "zuzev-full.bin": 25 * 40 + 17,  # a tail shorter than a record is never sent
    "zuzev-load.bin": 20 * 40,
    "orvex-retry.bin": 25 * 40 + 5,
    "zuzev-close.bin": 1000 * 40,
    "cli-zuzev.bin": 25 * 40 + 3,
    "cli-orvex.bin": 25 * 40,
}
for seed, (name, size) in enumerate(sorted(images.items()), start=1):
    with open(f"{sys.argv[1]}/{name}", "wb") as out:
        out.write(random.Random(seed).randbytes(size))
PY
