#!/usr/bin/env bash
# zuzev-cli from a shell, with the simulated device behind the system's own console
# (tests/cli/cli_on_simulator.cpp): a reader that goes away mid-transfer (`| head`), a hangup
# and a termination mid-transfer, and, where tmux is there, the bar in a 40-column terminal.
#   cli_streams_test.sh CLI_ON_SIMULATOR
set -uo pipefail
program=$1
work=$(mktemp -d)
socket=cli-streams-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
export CLI_SIM_REPORT=$work/report

report_is() { [ "$(cat "$CLI_SIM_REPORT" 2>/dev/null)" = "$1" ] || { echo "  report: $(cat "$CLI_SIM_REPORT" 2>/dev/null)"; false; }; }

# Until the file holds the text, or a minute has gone.
wait_for() {
  local file=$1 text=$2
  for _ in $(seq 1200); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "  never saw '$text' in $file"
  return 1
}

for format in "" --json; do
  rm -f "$CLI_SIM_REPORT"
  # shellcheck disable=SC2086
  "$program" 1500 update --no-verify $format 2>&1 | head -n 2 >"$work/head"
  check "| head -n 2 ${format:-(lines)}: the reader saw its two lines" test "$(wc -l <"$work/head")" = 2
  check "the transfer went on to its end, and the exit code says output was lost" \
    report_is "records 1500 of 1500 exit 7"
done

for signal in HUP TERM; do
  rm -f "$CLI_SIM_REPORT"
  "$program" 3000 update --no-verify >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for "$work/err" "progress 10%"
  kill -s "$signal" "$pid"
  wait "$pid"
  rc=$?
  check "SIG$signal mid-transfer ends the run as Ctrl+C does: exit 130" test "$rc" = 130
  records=$(sed -n 's/^records \([0-9]*\) of 3000 exit 130$/\1/p' "$CLI_SIM_REPORT")
  check "between two reports, part of the image sent (${records:-?} of 3000)" \
    test "${records:-0}" -gt 0 -a "${records:-3000}" -lt 3000
  check "it says it was interrupted" grep -q "interrupted" "$work/err"
done

# Under nohup a hang-up is ignored before the program starts, and stays ignored.
rm -f "$CLI_SIM_REPORT"
nohup "$program" 600 update --no-verify >"$work/out" 2>"$work/err" &
pid=$!
wait_for "$work/err" "progress 10%"
kill -s HUP "$pid"
wait "$pid"
rc=$?
check "under nohup a SIGHUP changes nothing: exit 0" test "$rc" = 0
check "and every record went out" report_is "records 600 of 600 exit 0"

if command -v tmux >/dev/null; then
  rm -f "$CLI_SIM_REPORT"
  tmux -L "$socket" -f /dev/null new-session -d -x 40 -y 12 \
    "CLI_SIM_REPORT=$CLI_SIM_REPORT $program 300 update --no-verify; tmux -L $socket wait-for -S ended; sleep 60"
  timeout 60 tmux -L "$socket" wait-for ended
  screen=$(tmux -L "$socket" capture-pane -p)
  echo "$screen"
  check "in 40 columns: done" report_is "records 300 of 300 exit 0"
  bar=$(grep -F '%' <<<"$screen")
  check "one line of the bar, whatever it redrew" test "$(grep -c '' <<<"$bar")" = 1
  check "39 columns wide, every cell full at 100 %" \
    grep -qxE '\[#{17}\] 100%  300/300  0:[0-9]{2}' <<<"$bar"
else
  echo "skip the 40-column terminal: no tmux here"
fi

echo "cli streams: $passed passed, $failed failed"
[ "$failed" = 0 ]
