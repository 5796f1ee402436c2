#!/usr/bin/env bash
# The committed tree stands on its own. A copy made with `git archive` (no .git, nothing of
# the working tree that is not committed) goes into a fresh temporary folder that holds
# nothing else, and the core is built and the whole unit suite run there, natively and under
# ASan/UBSan (tools/dev/test-all.sh). The copy stays for .ci/reproducible.sh, which builds
# the packages in it a second time; build/standalone-copy names it.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

# A copy left by an earlier run that stopped before the comparison.
if [ -f build/standalone-copy ]; then
  old=$(dirname "$(cat build/standalone-copy)")
  case $old in /tmp/updater-standalone.*) rm -rf "$old" ;; esac
fi

parent=$(mktemp -d /tmp/updater-standalone.XXXXXX)
copy=$parent/FirmwareUpdate
mkdir "$copy"
git archive --format=tar HEAD | tar -x -C "$copy"
mkdir -p build
echo "$copy" >build/standalone-copy
echo "standalone copy of $(git rev-parse --short HEAD): $copy"
[ "$(ls -A "$parent")" = FirmwareUpdate ] || { echo "standalone: the copy has company" >&2; exit 1; }

(cd "$copy" && bash tools/dev/test-all.sh)
echo "standalone: passed in $(($(date +%s) - started)) s"
