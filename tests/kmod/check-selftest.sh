#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Shows that the build checks catch the faults they exist for.  Each case
# builds the real core plus one faulty change, through the same Kbuild and
# flags as led_drv.ko (or check-core-mips.sh, check-core-std.sh, or the
# freestanding section check on one object), and expects the check or the
# build to fail with the matching report.  One case shows the opposite:
# C-only kernel flags reach no C++ object.
#
# Usage: tests/kmod/check-selftest.sh [WORK_DIR]
# Environment: KDIR as for build.sh.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$here/core.sh"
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
read -r -d '' except <<'EOF'
extern "C" void may_throw(void);
extern "C" int catches(void) { try { may_throw(); } catch (...) { return 1; } return 0; }
EOF
# A pointer in a constructor or destructor table, as older compilers and
# hand-made tables place them; SECTION is replaced by the section's name.
read -r -d '' hook <<'EOF'
static void hook(void) {}
__attribute__((used, section("SECTION"))) static void (*const hook_ptr)(void) = hook;
EOF
# shellcheck disable=SC2034
fini_array=${hook/SECTION/.fini_array}
# shellcheck disable=SC2034
ctors=${hook/SECTION/.ctors}
# shellcheck disable=SC2034
dtors=${hook/SECTION/.dtors}
# shellcheck disable=SC2034
read -r -d '' cxx14 <<'EOF'
constexpr int twice(int x) { int y = x; return 2 * y; }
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
	"static-destructor|fini_array||C\+\+ run-time sections:.*\.fini_array"
	"unwind-tables|-|LED_CXXFLAGS=-fasynchronous-unwind-tables|C\+\+ run-time sections:.*\.eh_frame"
	"exception-table|except|LED_CXXFLAGS=-fexceptions|C\+\+ run-time sections:.*\.gcc_except_table"
	"sse-struct-copy|copy|LED_CXXFLAGS=-msse2|SSE/MMX/x87 code"
	"libgcc-128-bit-division|div128||nothing provides: __udivti3"
	"objtool-skipped|-|OBJECT_FILES_NON_STANDARD=y|no \.orc_unwind: objtool did not run"
	"code-model-filtered|-|led-cxx-c-only=-std=% -mcmodel=kernel|compiled without -mcmodel=kernel"
)
# The section check of the freestanding core build sees each forbidden
# section, compiled straight from the faulty source with the core's flags.
# name | faulty source | extra compiler flags | expected report
section_cases=(
	"section-init_array|ctor||has section \.init_array"
	"section-fini_array|fini_array||has section \.fini_array"
	"section-ctors|ctors||has section \.ctors"
	"section-dtors|dtors||has section \.dtors"
	"section-eh_frame|ctor|-fasynchronous-unwind-tables|has section \.eh_frame"
	"section-gcc_except_table|except|-fexceptions|has section \.gcc_except_table"
)
mips_cases=(
	"mips-64-bit-division|div64||libgcc helpers: __udivdi3"
)

core_dirs="$(core_fact LED_CORE_HDR_DIRS) $(core_fact LED_CORE_SRC_DIRS)"

make_core() {
	local dir=$1 fault=$2
	rm -rf "$dir"
	mkdir -p "$dir"
	local sub
	for sub in $core_dirs; do cp -a "$root/$sub" "$dir/"; done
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
	for s in $(core=$d/src; core_module_sources); do
		objs+=("$d/out/led_drv/${s%.cpp}.o")
	done
	"$here/check-objects.sh" "$d/out/led_drv/kernel/linux/host_linux.o" \
		"${objs[@]}" >"$d/report" 2>&1
	verdict "$name" $? "$d/report" "$expect"
done

# A drift of a gpio_drv symbol's type between the core's declarations and
# the stand-in's fails the module build.
d=$work/gpio-header-drift
make_core "$d/src" -
sed -i 's/uint32_t level/uint16_t level/' "$d/src/led/gpio_drv.h"
make -C "$root/kernel/linux" KDIR="$KDIR" OUT="$d/out" CORE_SRC="$d/src" led_drv \
	>"$d/report" 2>&1
verdict gpio-header-drift $? "$d/report" "conflicting types for .hal_gpio_set_output"

# C-only warnings that the kernel adds (here 3.18's spelling and two more,
# through KCFLAGS) reach no C++ object: the build warns about none.
d=$work/c-only-flags
rm -rf "$d"
make_core "$d/src" -
rm -rf "$d/out"
if make -C "$root/kernel/linux" KDIR="$KDIR" OUT="$d/out" CORE_SRC="$d/src" \
	KCFLAGS="-Werror-implicit-function-declaration -Wstrict-prototypes -Wno-pointer-sign" \
	led_drv >"$d/build.log" 2>&1 && grep -q 'CXX .*led_ops\.o' "$d/build.log" &&
	! grep -E 'not for C\+\+|not valid for C\+\+' "$d/build.log"; then
	echo "ok: c-only-flags: the C++ objects built without a C-only flag"
	passed=$((passed + 1))
else
	echo "FAILED: c-only-flags: see $d/build.log"
	failed=$((failed + 1))
fi

# The strict C++11 build rejects what only a newer standard allows.
d=$work/cxx14-constexpr
make_core "$d/src" cxx14
CORE_SRC=$d/src "$here/check-core-std.sh" "$d/out" >"$d/report" 2>&1
verdict cxx14-constexpr $? "$d/report" "zz_fault.cpp:.*error"

# shellcheck disable=SC2046
for c in "${section_cases[@]}"; do
	IFS='|' read -r name fault flags expect <<<"$c"
	d=$work/$name
	mkdir -p "$d"
	printf '%s\n' "${!fault}" >"$d/fault.cpp"
	# shellcheck disable=SC2086
	${CXX:-g++} $(core_fact LED_CORE_CXXFLAGS) $flags -I"$root" -c -o "$d/fault.o" \
		"$d/fault.cpp" >"$d/report" 2>&1 &&
		sh "$here/check-freestanding.sh" "$d/fault.o" >>"$d/report" 2>&1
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
