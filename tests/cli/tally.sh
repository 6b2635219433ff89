# The checks of a companion test script, counted: source it, call ok, failed or check for each
# check, and end with finish, which fails the script when any check failed.
passes=0 failures=0
ok() { echo "ok: $1"; passes=$((passes + 1)); }
failed() { echo "FAILED: $1"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION EXPECTED_FILE ACTUAL_FILE
  if diff -u "$2" "$3"; then ok "$1"; else failed "$1"; fi
}
tree_of() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
