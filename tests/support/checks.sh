# One named check of a shell test script: runs the command and prints "ok   NAME" or
# "FAIL NAME", counting both in $passed and $failed. Source it, then: check NAME COMMAND...
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}
