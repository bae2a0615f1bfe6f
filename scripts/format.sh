#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format and the style in .clang-format.
#   scripts/format.sh            every tracked .cpp/.hpp/.h/.c below engine/ src/ tests/ bench/ tools/
#   scripts/format.sh FILE...    only these files
#   scripts/format.sh --check    changes nothing; lists the files that are not formatted and exits 1 if any
# Third-party code (any folder named third_party, vendor or external) is left as it is. The version is pinned
# (clang-format 14, Debian 12's; scripts/packages.txt): another version formats some constructs differently.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q "version 14\."; then
    tool="$candidate"
    break
  fi
done
if [ -z "$tool" ]; then
  echo "format.sh: clang-format 14 not found (apt-get install clang-format-14)" >&2
  exit 2
fi

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- engine src tests bench tools |
    grep -E '\.(cpp|hpp|h|c)$' | grep -vE '(^|/)(third_party|vendor|external)/')
fi
[ "${#files[@]}" -gt 0 ] || exit 0

if [ "$check" -eq 1 ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      bad=1
    fi
  done
  exit "$bad"
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$tool" --style=file -i
