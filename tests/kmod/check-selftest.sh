#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Shows that the object checks catch the faults they exist for.  Each case
# builds the real core plus one faulty change, through the same Kbuild and
# flags as led_drv.ko (or, for MIPS, check-core-mips.sh), and expects the
# check to fail with the matching report.
#
# Usage: tests/kmod/check-selftest.sh [WORK_DIR]
# Environment: KDIR as for build.sh.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mkdir -p "${1:-$root/build/check-selftest}" && cd "${1:-$root/build/check-selftest}" && pwd)

if [ -z "${KDIR:-}" ]; then
	KDIR=$("$here/build.sh" --deps-only "$work/deps" | sed -n 's/^build.sh: KDIR=//p')
fi
[ -d "$KDIR" ] || { echo "check-selftest: no KDIR" >&2; exit 1; }
export KDIR

# The faulty sources; make_core picks one by its variable's name.
# shellcheck disable=SC2034
read -r -d '' ctor <<'EOF'
#include "host/host.h"
struct Probe { uint32_t hz; Probe() : hz(host_hz()) {} };
Probe probe_at_load;
EOF
# shellcheck disable=SC2034
read -r -d '' copy <<'EOF'
#include "host/types.h"
struct Block { uint64_t w[8]; };
extern "C" void block_copy(Block *d, const Block *s) { *d = *s; }
EOF
# shellcheck disable=SC2034
read -r -d '' div128 <<'EOF'
extern "C" unsigned __int128 div128(unsigned __int128 a, unsigned __int128 b)
{ return a / b; }
EOF
# shellcheck disable=SC2034
read -r -d '' div64 <<'EOF'
#include "host/types.h"
extern "C" uint64_t ticks_per(uint64_t a, uint32_t b) { return a / b; }
EOF

# name | faulty source (variable name, or -) | make variables | expected report
x86_cases=(
	"static-constructor|ctor||C\+\+ run-time sections:.*\.init_array"
	"unwind-tables|-|LED_CXXFLAGS=-fasynchronous-unwind-tables|C\+\+ run-time sections:.*\.eh_frame"
	"sse-struct-copy|copy|LED_CXXFLAGS=-msse2|SSE/MMX/x87 code"
	"libgcc-128-bit-division|div128||nothing provides: __udivti3"
	"objtool-skipped|-|OBJECT_FILES_NON_STANDARD=y|no \.orc_unwind: objtool did not run"
	"code-model-filtered|-|led-cxx-c-only=-std=% -mcmodel=kernel|compiled without -mcmodel=kernel"
)
mips_cases=(
	"mips-64-bit-division|div64||libgcc helpers: __udivdi3"
)

make_core() {
	local dir=$1 fault=$2
	rm -rf "$dir"
	mkdir -p "$dir"
	cp -a "$root/host" "$root/include" "$root/led" "$root/blink" "$root/kernel" "$dir/"
	[ "$fault" = - ] || printf '%s\n' "${!fault}" >"$dir/kernel/zz_fault.cpp"
}

passed=0
failed=0
verdict() {
	local name=$1 rc=$2 report=$3 expect=$4
	if [ "$rc" -ne 0 ] && grep -qE -- "$expect" "$report"; then
		echo "ok: $name: $(grep -m1 -E -- "$expect" "$report")"
		passed=$((passed + 1))
	else
		echo "FAILED: $name: check exit $rc, no report matching /$expect/"
		sed 's/^/    /' "$report" | tail -20
		failed=$((failed + 1))
	fi
}

for c in "${x86_cases[@]}"; do
	IFS='|' read -r name fault vars expect <<<"$c"
	d=$work/$name
	make_core "$d/src" "$fault"
	args=(-k -C "$root/kernel/linux" KDIR="$KDIR" OUT="$d/out" CORE_SRC="$d/src")
	[ -z "$vars" ] || args+=("$vars")
	make "${args[@]}" led_drv >"$d/build.log" 2>&1
	objs=()
	for s in "$d"/src/{led,blink,kernel}/*.cpp; do
		s=${s#"$d/src/"}
		objs+=("$d/out/led_drv/${s%.cpp}.o")
	done
	"$here/check-objects.sh" "$d/out/led_drv/kernel/linux/host_linux.o" \
		"${objs[@]}" >"$d/report" 2>&1
	verdict "$name" $? "$d/report" "$expect"
done

for c in "${mips_cases[@]}"; do
	IFS='|' read -r name fault vars expect <<<"$c"
	d=$work/$name
	make_core "$d/src" "$fault"
	CORE_SRC=$d/src "$here/check-core-mips.sh" "$d/out" >"$d/report" 2>&1
	verdict "$name" $? "$d/report" "$expect"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
