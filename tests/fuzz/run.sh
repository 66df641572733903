#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds the libFuzzer target fuzz_ops (the core and the simulated kernel
# compiled with clang, ASan and UBSan) and runs it on the seed corpus.
#
# usage: tests/fuzz/run.sh [--out DIR] [libFuzzer options]
#   DIR (default build/fuzz) holds the binary, the growing corpus and any
#   crash files; the seeds in tests/fuzz/corpus are only read.
#   Example: tests/fuzz/run.sh -max_total_time=3600 -jobs=4 -workers=4
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build/fuzz
if [ "${1:-}" = --out ]; then
	out=$(realpath -m "$2")
	shift 2
fi
bash "$repo/scripts/deps.sh" clang-14 libfuzzer-14-dev
mkdir -p "$out/corpus"

srcs=("$repo"/led/*.cpp "$repo"/blink/*.cpp "$repo"/kernel/*.cpp "$repo"/sim/*.cpp
	"$here/fuzz_ops.cpp")
bin=$out/fuzz_ops
stale=0
[ -x "$bin" ] || stale=1
for f in "${srcs[@]}" "$repo"/led/*.h "$repo"/blink/*.h "$repo"/kernel/*.h "$repo"/host/*.h \
	"$repo"/sim/*.h "$repo/include/uapi/linux/led_drv.h" "$0"; do
	[ "$f" -nt "$bin" ] && stale=1
done
if [ $stale -eq 1 ]; then
	echo "fuzz: building $bin"
	clang++-14 -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -DLED_DRV_CLASS \
		-fno-sanitize-recover=undefined -I "$repo" -I "$repo/include/uapi" \
		${FUZZ_CXXFLAGS:-} -o "$bin" "${srcs[@]}"
fi
cd "$out"
exec "$bin" -print_final_stats=1 "$@" "$out/corpus" "$here/corpus"
