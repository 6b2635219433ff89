#!/usr/bin/env bash
# A desktop install into a temporary prefix: both programs in bin/, the desktop entry naming the
# installed program and icon, and the icon at every hicolor size, square and of that size.
#   tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
failed() { echo "FAILED: $1"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in orvane orvane-cli; do
  [ -x "$prefix/bin/$program" ] || failed "bin/$program missing or not executable"
done
entry="$prefix/share/applications/com.Tarnwick.Orvane.desktop"
if [ -f "$entry" ]; then
  grep -qx 'Exec=orvane' "$entry" || failed "the desktop entry does not start orvane"
  grep -qx 'Icon=com.Tarnwick.Orvane' "$entry" || failed "the desktop entry names another icon"
  grep -qx 'Type=Application' "$entry" || failed "the desktop entry is not an application"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || failed "invalid desktop entry"; fi
else
  failed "no desktop entry"
fi
for size in 16 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.Tarnwick.Orvane.png"
  if [ ! -f "$icon" ]; then failed "no ${size}x${size} icon"; continue; fi
  actual=$(identify -format '%wx%h %m' "$icon")
  [ "$actual" = "${size}x${size} PNG" ] || failed "the ${size}x${size} icon is $actual"
done
[ "$failures" -eq 0 ] && echo "install ok"
exit "$failures"
