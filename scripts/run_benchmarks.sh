#!/usr/bin/env bash
# Runs every benchmark executable of a build tree. --quick runs each case briefly (CI); without it, full runs.
set -euo pipefail
tree="${1:?usage: run_benchmarks.sh BUILD_DIR [--quick]}"
quick="${2:-}"
args=()
if [ "$quick" = "--quick" ]; then
  args+=(--benchmark_min_time=0.01)
fi
found=0
while IFS= read -r exe; do
  found=1
  echo "== $(basename "$exe")"
  "$exe" "${args[@]}"
done < <(find "$tree/bench" -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort)
[ "$found" -eq 1 ] || echo "no benchmarks built"
