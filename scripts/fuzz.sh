#!/usr/bin/env bash
# Long fuzz runs by hand: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Builds the fuzz targets with clang (ASan+UBSan) in build-fuzz/ and runs one
# for the given time, keeping what it finds in build-fuzz/fuzz/corpus/TARGET.
# Targets: fuzz_config fuzz_adapters fuzz_zip fuzz_office_xml fuzz_scanners
# fuzz_decoders fuzz_text_cascade fuzz_search_answer
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ $# -lt 2 ]]; then
  sed -n '2,6p' "$0" >&2
  exit 2
fi
target="$1" seconds="$2"
shift 2
build="${OSTREL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
"$root/scripts/deps.sh" --test
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELEASE=-O1 -gline-tables-only" \
  -DOSTREL_SANITIZE=ON -DOSTREL_FUZZ=ON -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$target"
corpus="$build/fuzz/corpus/$target"
mkdir -p "$corpus" "$build/fuzz/artifacts"
seeds=("$root/fuzz/seeds/$target")
[[ -d "$build/fuzz/regressions/$target" ]] && seeds+=("$build/fuzz/regressions/$target")
dict=()
case "$target" in
  fuzz_config | fuzz_adapters | fuzz_search_answer) dict=(-dict="$root/fuzz/dict/json.dict") ;;
  fuzz_office_xml | fuzz_scanners | fuzz_decoders) dict=(-dict="$root/fuzz/dict/xml.dict") ;;
esac
export TMPDIR="${TMPDIR:-/dev/shm}"
exec "$build/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
  -artifact_prefix="$build/fuzz/artifacts/$target-" "${dict[@]}" "$@" "$corpus" "${seeds[@]}"
