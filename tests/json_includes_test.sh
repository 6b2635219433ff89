#!/usr/bin/env bash
# Only files that use the JSON library include it: its header is the heaviest a file can pull in.
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)
status=0
while IFS= read -r file; do
  if grep -q '^#include <nlohmann/json' "$file" && [ "$(grep -c 'json' "$file")" -le 1 ]; then
    echo "${file#"$src"/} includes the JSON library without using it"
    status=1
  fi
done < <(find "$src" -name '*.hpp' -o -name '*.cpp')
exit $status
