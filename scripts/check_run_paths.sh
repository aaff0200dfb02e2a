#!/usr/bin/env bash
# check_run_paths.sh FOLDER: every program and shared library below FOLDER (a build's
# bin/ or an installation's) must name only the installation's own library folder in
# its run path: "$ORIGIN" in FOLDER itself, "$ORIGIN/.." one level below, and so on.
# An absolute or any other entry would let the loader look elsewhere first.
set -uo pipefail
folder=${1:?usage: check_run_paths.sh FOLDER}
status=0
checked=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  readelf -h "$file" 2>/dev/null | grep -Eq 'Type:[[:space:]]+(EXEC|DYN)' || continue
  relative=${file#"$folder"/}
  depth=$(($(tr -cd / <<<"$relative" | wc -c)))
  expected='$ORIGIN'
  for ((i = 0; i < depth; i++)); do expected+='/..'; done
  paths=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  checked=$((checked + 1))
  if [ "$paths" != "$expected" ]; then
    echo "$relative: run path '${paths}', expected '$expected'"
    status=1
  fi
done < <(find "$folder" -type f -print0)
if [ "$checked" -eq 0 ]; then
  echo "no programs or libraries below $folder"
  exit 1
fi
echo "$checked programs and libraries checked"
exit $status
