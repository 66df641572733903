#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds the libFuzzer target fuzz_ops (the core and the simulated kernel
# compiled with clang, ASan and UBSan) and runs it on the seed corpus.
#
# usage: tests/fuzz/run.sh [--out DIR] [libFuzzer options]
#        tests/fuzz/run.sh [--out DIR] --coverage
#   DIR (default build/fuzz) holds the binary, the growing corpus and any
#   crash files; the seeds in tests/fuzz/corpus are only read.
#   Example: tests/fuzz/run.sh -max_total_time=3600 -jobs=4 -workers=4
#   --coverage builds the same target with clang's source coverage
#   instead, runs every input of both corpora once and writes the per-file
#   report of the module's core to DIR/coverage.txt (and prints it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build/fuzz
coverage=0
while [ $# -gt 0 ]; do
	case $1 in
	--out) out=$(realpath -m "$2"); shift 2 ;;
	--coverage) coverage=1; shift ;;
	*) break ;;
	esac
done
pkgs=(clang-14 libfuzzer-14-dev)
[ $coverage -eq 0 ] || pkgs+=(llvm-14)
bash "$repo/scripts/deps.sh" "${pkgs[@]}"
mkdir -p "$out/corpus"

srcs=("$repo"/led/*.cpp "$repo"/blink/*.cpp "$repo"/kernel/*.cpp "$repo"/sim/*.cpp
	"$here"/fuzz_*.cpp)
if [ $coverage -eq 1 ]; then
	bin=$out/fuzz_ops_cov
	flags=(-fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping)
else
	bin=$out/fuzz_ops
	flags=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
fi
stale=0
[ -x "$bin" ] || stale=1
for f in "${srcs[@]}" "$repo"/led/*.h "$repo"/blink/*.h "$repo"/kernel/*.h "$repo"/host/*.h \
	"$repo"/sim/*.h "$here"/*.h "$repo/include/uapi/linux/led_drv.h" "$0"; do
	[ "$f" -nt "$bin" ] && stale=1
done
if [ $stale -eq 1 ]; then
	echo "fuzz: building $bin"
	clang++-14 -std=c++17 -O1 -g "${flags[@]}" -DLED_DRV_CLASS \
		-I "$repo" -I "$repo/include/uapi" \
		${FUZZ_CXXFLAGS:-} -o "$bin" "${srcs[@]}"
fi
cd "$out"
if [ $coverage -eq 0 ]; then
	exec "$bin" -print_final_stats=1 "$@" "$out/corpus" "$here/corpus"
fi
rm -f "$out"/cov-*.profraw
# -runs=0 runs each input of the corpora once and stops.
LLVM_PROFILE_FILE="$out/cov-%p.profraw" "$bin" -runs=0 "$out/corpus" "$here/corpus"
llvm-profdata-14 merge -sparse -o "$out/cov.profdata" "$out"/cov-*.profraw
llvm-cov-14 report "$bin" -instr-profile="$out/cov.profdata" \
	"$repo"/led/*.cpp "$repo"/blink/*.cpp "$repo"/kernel/*.cpp | tee "$out/coverage.txt"
echo "fuzz: line by line: llvm-cov-14 show $bin -instr-profile=$out/cov.profdata FILE"
