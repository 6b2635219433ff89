#!/usr/bin/env bash
# The source tree's layers, lowest first: a file includes only headers of its own layer or lower
# ones, and only files that use the JSON library include it.
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)
layers=(base platform io store core dialogs tools update data runs reports tasks "app cli")

rank_of() {
  local folder=$1 i
  for i in "${!layers[@]}"; do
    for name in ${layers[$i]}; do [ "$name" = "$folder" ] && { echo "$i"; return; }; done
  done
  echo -1  # a header at the root (build settings, version) includes nothing and belongs to every layer
}

status=0
while IFS= read -r file; do
  relative=${file#"$src"/}
  own=$(rank_of "${relative%%/*}")
  [ "$relative" = "${relative#*/}" ] && own=-1
  while IFS= read -r included; do
    [ "$included" = "${included#*/}" ] && continue  # a root header
    theirs=$(rank_of "${included%%/*}")
    if [ "$theirs" -gt "$own" ]; then
      echo "$relative includes $included from a higher layer"
      status=1
    fi
  done < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$file")
  if grep -q '^#include <nlohmann/json' "$file" && [ "$(grep -c 'json' "$file")" -le 1 ]; then
    echo "$relative includes the JSON library without using it"
    status=1
  fi
done < <(find "$src" -name '*.hpp' -o -name '*.cpp')
exit $status
