#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Compiles the LED core for the board's kernel (MIPS32 big-endian, o32,
# no PIC, soft float, long calls, as the kernel builds modules) and checks
# each object for what that kernel cannot provide.
#
# Usage: tests/kmod/check-core-mips.sh [OUT_DIR]
#   OUT_DIR   where the objects go (default: build/core-mips)
# Environment:
#   CORE_SRC  the tree whose core folders (core.mk) hold the core
#             (default: this repository)
#   MIPS_CROSS  toolchain prefix (default: mips-linux-gnu-)
#
# The core is compiled at -O2 and at -Os, as kernels are built either way.
# An object fails when
#   - it is not ELF32 big-endian MIPS without PIC;
#   - it has a section of core.mk's forbidden list (static constructors
#     and destructors, unwind and exception tables);
#   - it needs a symbol other than one defined by the core, a host service
#     of host/host.h, gpio_drv's three symbols, or what every MIPS kernel
#     from 3.18 on exports for compiled code: memcpy, memset, memmove,
#     memcmp and the 64-bit shift, compare and byte-swap helpers
#     (__ashldi3, __ashrdi3, __lshrdi3, __cmpdi2, __ucmpdi2, __bswapsi2,
#     __bswapdi2).  Any other libgcc helper fails, above all the 64-bit
#     division ones (__udivdi3, __umoddi3, __divdi3, __moddi3), which a
#     32-bit kernel does not have.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$here/core.sh"
out=$(mkdir -p "${1:-$root/build/core-mips}" && cd "${1:-$root/build/core-mips}" && pwd)
cross=${MIPS_CROSS:-mips-linux-gnu-}

command -v "${cross}g++" >/dev/null || "$root/scripts/deps.sh" g++-mips-linux-gnu

mips_flags="-mabi=32 -G 0 -mno-abicalls -fno-pic -msoft-float -EB
	-march=mips32r2 -mlong-calls"
stds=$(core_fact LED_CORE_STDS)
cxx_flags="-std=${stds%% *} $(core_fact LED_CORE_CXXFLAGS)
	-fno-strict-aliasing -fno-common -Wall -Werror -D__KERNEL__ -DMODULE"
includes=$(core_includes)
forbidden=$(core_fact LED_CORE_FORBIDDEN_SECTIONS)

cd "$core"
srcs=$(core_sources 2>/dev/null || true)
[ -n "$srcs" ] || { echo "check-core-mips: no core sources in $core" >&2; exit 1; }

allowed=$out/allowed
{
	grep -o '\bhost_[a-z_]*(' "$core/host/host.h" | tr -d '('
	# shellcheck disable=SC2046
	printf '%s\n' $(core_fact LED_GPIO_DRV_SYMBOLS) \
		memcpy memset memmove memcmp __ashldi3 __ashrdi3 __lshrdi3 \
		__cmpdi2 __ucmpdi2 __bswapsi2 __bswapdi2
} | sort -u >"$allowed"

fail=0
bad() { echo "check-core-mips: FAIL: $*"; fail=1; }

for opt in -O2 -Os; do
	objs=()
	for s in $srcs; do
		o=$out/${opt#-}/${s%.cpp}.o
		mkdir -p "$(dirname "$o")"
		# shellcheck disable=SC2086
		"${cross}g++" $mips_flags $cxx_flags $opt $includes -c -o "$o" "$s"
		objs+=("$o")
	done

	"${cross}nm" --defined-only -g "${objs[@]}" | awk 'NF == 3 { print $3 }' |
		sort -u >"$out/defined"
	for o in "${objs[@]}"; do
		name=${o#"$out/"}
		hdr=$("${cross}readelf" -h "$o")
		echo "$hdr" | grep -q 'Class: *ELF32' || bad "$name: not ELF32"
		echo "$hdr" | grep -q 'big endian' || bad "$name: not big-endian"
		echo "$hdr" | grep -q 'Machine: *MIPS' || bad "$name: not MIPS"
		echo "$hdr" | grep -E 'Flags:.*\bc?pic\b' && bad "$name: PIC code"

		secs=$("${cross}readelf" -SW "$o" |
			sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
		for sec in $secs; do
			for f in $forbidden; do
				case "${sec#.rel}" in
				"$f"|"$f".*) bad "$name: section $sec" ;;
				esac
			done
		done

		undef=$("${cross}nm" -u "$o" | awk '{ print $2 }' | sort -u)
		unknown=$(comm -23 <(echo "$undef") "$out/defined" |
			comm -23 - "$allowed" | sed '/^$/d' | xargs)
		helpers=$(echo "$unknown" | tr ' ' '\n' |
			grep -E '^__[a-z0-9]+[sdt]i[0-9]$|^__(u?(div|mod)|mul|ashl|ashr|lshr|u?cmp|neg|clz|ctz|ffs|popcount|parity|bswap)' |
			xargs || true)
		[ -z "$helpers" ] || bad "$name: libgcc helpers: $helpers"
		[ -z "$unknown" ] || bad "$name: undefined symbols the board's kernel lacks: $unknown"
		ext=$(comm -23 <(echo "$undef") "$out/defined" | sed '/^$/d' | xargs)
		echo "check-core-mips: $name: ${ext:-no external symbols}"
	done
done

if [ "$fail" = 0 ]; then
	echo "check-core-mips: OK: $(echo "$srcs" | wc -w) core files, MIPS32r2 big-endian, -O2 and -Os"
else
	echo "check-core-mips: FAILED"
fi
exit "$fail"
