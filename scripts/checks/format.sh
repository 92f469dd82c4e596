#!/usr/bin/env bash
# Fails when a tracked file is not laid out as the repository says: C and C++ by .clang-format,
# every text file by .editorconfig's basics (UTF-8 without a byte-order mark, LF line ends, a final
# newline, no trailing white space). Prints each file that is off.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
clang_format=$(command -v clang-format-16) || { echo "clang-format-16 is not installed" >&2; exit 2; }
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
for file in "${sources[@]}"; do
  if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
    echo "$file: not formatted (run: $clang_format -i $file)"
    status=1
  fi
done

# Text files other than the golden outputs and fuzz seeds, which are kept byte for byte.
mapfile -t texts < <(git ls-files | grep -v -E '^tests/shield/golden/|^fuzz/corpus/|\.(png|ico|svg)$|package-lock\.json$')
for file in "${texts[@]}"; do
  [ -f "$file" ] && [ -s "$file" ] || continue
  grep -qI . "$file" || continue  # binary
  if [ "$(head -c3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ]; then echo "$file: byte-order mark"; status=1; fi
  if grep -q $'\r' "$file"; then echo "$file: CR line ends"; status=1; fi
  if [ -n "$(tail -c1 "$file")" ]; then echo "$file: no final newline"; status=1; fi
  case "$file" in *.md) ;; *) if grep -q -E '[[:blank:]]+$' "$file"; then echo "$file: trailing white space"; status=1; fi ;; esac
done
exit $status
