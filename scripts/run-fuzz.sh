#!/usr/bin/env bash
# Runs every fuzz_* program in BUILD_DIR/fuzz for SECONDS each, in a temporary work
# folder (crash files and corpora land there). Fails on any crash, leak or
# sanitizer report.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
case "$seconds" in ''|*[!0-9]*) echo "run-fuzz: SECONDS must be a whole number" >&2; exit 2 ;; esac

shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz_* programs in $build/fuzz" >&2
  exit 1
fi

# Seed inputs kept in the source tree: fuzz/corpus/<name without fuzz_>/.
seeds_root="$(cd "$(dirname "$0")/.." && pwd)/fuzz/corpus"

work=$(mktemp -d /tmp/mv-run-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

failed=0
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  mkdir -p "$work/$name/corpus"
  log="$work/$name/log.txt"
  seeds=()
  if [ -d "$seeds_root/${name#fuzz_}" ]; then seeds=("$seeds_root/${name#fuzz_}"); fi
  echo "== $name (${seconds}s)"
  (cd "$work/$name" && "$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 corpus "${seeds[@]}") >"$log" 2>&1
  rc=$?
  if [ $rc -ne 0 ] || grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: (Address|Undefined|Leak)Sanitizer" "$log"; then
    echo "run-fuzz: $name failed (exit $rc)"
    tail -n 60 "$log"
    for c in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-*; do
      mkdir -p "$build/fuzz-findings"
      cp "$c" "$build/fuzz-findings/$name-$(basename "$c")"
      echo "run-fuzz: kept $build/fuzz-findings/$name-$(basename "$c")"
    done
    failed=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/   /"
  fi
done
exit $failed
