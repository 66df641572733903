#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Checks the C++ objects linked into led_drv.ko for what a kernel module
# cannot carry, and prints what it found.
#
# Usage: check-objects.sh GLUE.o CXX.o...
#   GLUE.o  the C glue (kernel/linux/host_linux.o), built by the same Kbuild
#   CXX.o   the core's objects
# Environment:
#   KDIR           the kernel build tree the objects were built against; its
#                  Module.symvers (else System.map) lists the kernel's symbols
#   CROSS_COMPILE  binutils prefix, as for the kernel build
#
# Fails when a C++ object
#   - has a section that only C++ run-time support fills (core.mk's
#     list: static constructors and destructors, unwind and exception
#     tables);
#   - needs a symbol that is none of: a kernel export, a function of the glue,
#     a symbol of another core object, gpio_drv's three symbols;
#   - was compiled without a code-generation flag (-m..., -f..., -G, -E...)
#     that the kernel gave the glue;
# and on x86_64 when a C++ object
#   - lacks -mcmodel=kernel, -mno-red-zone, -mno-sse, -mno-mmx, -mno-80387,
#     and, as the kernel is configured, the retpoline and return-thunk flags;
#   - uses an SSE, MMX or x87 register or instruction;
#   - carries no ORC unwind data or return-site table where the kernel's
#     objtool makes them per object (objtool did not run on it).
set -u

[ $# -ge 2 ] || { sed -n '6,13p' "$0" >&2; exit 2; }
: "${KDIR:?KDIR must name the kernel build tree}"
NM=${CROSS_COMPILE:-}nm
READELF=${CROSS_COMPILE:-}readelf
OBJDUMP=${CROSS_COMPILE:-}objdump

root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$root/tests/kmod/core.sh"
forbidden=$(core_fact LED_CORE_FORBIDDEN_SECTIONS)
gpio_drv_symbols=$(core_fact LED_GPIO_DRV_SYMBOLS)

glue=$1
shift
fail=0
say() { echo "check-objects: $*"; }
bad() { echo "check-objects: FAIL: $*"; fail=1; }

for o in "$glue" "$@"; do
	[ -f "$o" ] || { bad "$o: no such object"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -s "$KDIR/Module.symvers" ]; then
	awk '{ print $2 }' "$KDIR/Module.symvers" | sort -u >"$tmp/kernel"
	ksrc=$KDIR/Module.symvers
elif [ -s "$KDIR/System.map" ]; then
	awk '{ print $3 }' "$KDIR/System.map" | sort -u >"$tmp/kernel"
	ksrc=$KDIR/System.map
else
	bad "$KDIR has neither Module.symvers nor System.map"
	exit 1
fi
say "kernel symbols: $(wc -l <"$tmp/kernel") from $ksrc"

"$NM" --defined-only -g "$glue" | awk '{ print $3 }' | sort -u >"$tmp/glue"
"$NM" --defined-only -g "$@" | awk 'NF == 3 { print $3 }' | sort -u >"$tmp/core"
# shellcheck disable=SC2086
printf '%s\n' $gpio_drv_symbols | sort >"$tmp/gpio"

section_names() {
	"$READELF" -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p'
}

# Names of the object's code sections that hold code (an object of data
# only, such as the board table, has an empty .text and nothing to unwind).
code_sections() {
	"$READELF" -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \(\.text[^ ]*\) *[A-Z_]* *[0-9a-f]* *[0-9a-f]* *\([0-9a-f]*\).*/\1 \2/p' |
		awk '$2 !~ /^0*$/ { print $1 }'
}

cmdline_of() {
	local cmd
	cmd="$(dirname "$1")/.$(basename "$1").cmd"
	[ -f "$cmd" ] && grep -m1 -E '^(saved)?cmd_' "$cmd" | sed 's/^[^=]*:= //'
}

codegen_flags() {
	tr ' ' '\n' | grep -E '^(-m[a-z0-9]|-f[a-z]|-G|-E[BL]$)' |
		grep -v -E '^-f(macro|debug|file)-prefix-map=' | sort -u
}

machine=$("$READELF" -h "$glue" | sed -n 's/^ *Machine: *//p')
say "machine: $machine"

glue_cmd=$(cmdline_of "$glue")
[ -n "$glue_cmd" ] || bad "no saved command line for $glue"
echo "$glue_cmd" | codegen_flags >"$tmp/glue-flags"

config() { grep -q "^$1=y" "$KDIR/include/config/auto.conf" 2>/dev/null; }

sanitizers=""
for c in KASAN KCSAN UBSAN; do
	config "CONFIG_$c" && sanitizers="$sanitizers${sanitizers:+,}$(echo "$c" | tr A-Z a-z)"
done
[ -z "$sanitizers" ] || say "sanitizers in the kernel: $sanitizers"

x86=0
required=""
case "$machine" in
*X86-64*)
	x86=1
	required="-mcmodel=kernel -mno-red-zone -mno-sse -mno-mmx -mno-80387"
	grep -qx -- -fno-PIE "$tmp/glue-flags" && required="$required -fno-PIE"
	config CONFIG_RETPOLINE &&
		required="$required -mindirect-branch=thunk-extern"
	config CONFIG_RETHUNK &&
		required="$required -mfunction-return=thunk-extern"
	;;
esac

objtool_per_object=0
if [ "$x86" = 1 ] && { config CONFIG_OBJTOOL || config CONFIG_STACK_VALIDATION; } &&
	! config CONFIG_X86_KERNEL_IBT && ! config CONFIG_LTO_CLANG; then
	objtool_per_object=1
fi

for o in "$@"; do
	name=${o#"$(dirname "$(dirname "$o")")"/}
	notes=""

	secs=$(section_names "$o")
	runtime=""
	for s in $secs; do
		for f in $forbidden; do
			case "${s#.rela}" in
			"$f"|"$f".*) runtime="$runtime $s" ;;
			esac
		done
	done
	# A sanitizer kernel's instrumentation adds constructors of its own
	# (KASAN's global registration, KCSAN's module constructor), which the
	# kernel runs for C objects too.  Only those may be there; a C++
	# static constructor (_GLOBAL__sub_I_...) never.
	ctors=$(echo "$runtime" | tr ' ' '\n' | grep -E '^(\.rela)?\.(init|fini)_array' | xargs)
	if [ -n "$ctors" ] && [ -n "$sanitizers" ] &&
		[ "$(echo "$runtime" | wc -w)" = "$(echo "$ctors" | wc -w)" ]; then
		fns=$("$NM" "$o" | awk '$2 ~ /^[tT]$/ && $3 ~ /^(_sub_[ID]_|_GLOBAL__sub_[ID]_|[a-z]san\.module_[cd]tor)/ { print $3 }' | xargs)
		foreign=$(echo "$fns" | tr ' ' '\n' | grep -v -E '^(_sub_[ID]_[0-9]+_[0-9]+|[a-z]san\.module_[cd]tor)$' | xargs)
		if [ -n "$foreign" ]; then
			bad "$name: constructors beyond the sanitizers': $foreign"
		else
			notes=" only-$sanitizers-constructors($fns) no-unwind/except-sections"
			runtime=""
		fi
	fi
	if [ -n "$runtime" ]; then
		bad "$name: C++ run-time sections:$runtime"
	elif [ -z "$notes" ]; then
		notes=" no-ctor/unwind/except-sections"
	fi

	"$NM" -u "$o" | awk '{ print $2 }' | sort -u >"$tmp/undef"
	comm -23 "$tmp/undef" "$tmp/core" >"$tmp/ext"
	from_gpio=$(comm -12 "$tmp/ext" "$tmp/gpio" | xargs)
	comm -23 "$tmp/ext" "$tmp/gpio" >"$tmp/ext2"
	from_glue=$(comm -12 "$tmp/ext2" "$tmp/glue" | xargs)
	comm -23 "$tmp/ext2" "$tmp/glue" >"$tmp/ext3"
	from_kernel=$(comm -12 "$tmp/ext3" "$tmp/kernel" | xargs)
	unknown=$(comm -23 "$tmp/ext3" "$tmp/kernel" | xargs)
	[ -z "$unknown" ] || bad "$name: undefined symbols that nothing provides: $unknown"

	cmd=$(cmdline_of "$o")
	if [ -z "$cmd" ]; then
		bad "$name: no saved command line"
	else
		missing=$(echo "$cmd" | codegen_flags | comm -13 - "$tmp/glue-flags" | xargs)
		[ -z "$missing" ] || bad "$name: kernel code-generation flags missing: $missing"
		for f in $required; do
			case " $cmd " in
			*" $f "*) ;;
			*) bad "$name: compiled without $f" ;;
			esac
		done
	fi

	if [ "$x86" = 1 ]; then
		fpu=$("$OBJDUMP" -d --no-show-raw-insn "$o" | awk -F'\t' '
			NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
				split($2, w, " "); m = w[1]
				if ($2 ~ /%[xyz]mm[0-9]|%mm[0-7]|%st(\(|,|$)/ ||
				    (m ~ /^f/ && m != "fs") ||
				    m ~ /^(emms|ldmxcsr|stmxcsr)$/)
					print $2
			}' | head -3)
		[ -z "$fpu" ] || bad "$name: SSE/MMX/x87 code: $(echo "$fpu" | xargs)"
		if [ "$objtool_per_object" = 1 ] && [ -n "$(code_sections "$o")" ]; then
			echo "$secs" | grep -qx '\.orc_unwind' ||
				bad "$name: no .orc_unwind: objtool did not run"
			# Thunk calls that objtool did not list are never patched.
			grep -qx '__x86_return_thunk' "$tmp/undef" &&
				! echo "$secs" | grep -qx '\.return_sites' &&
				bad "$name: return thunks but no .return_sites"
			grep -q '^__x86_indirect_thunk_' "$tmp/undef" &&
				! echo "$secs" | grep -qx '\.retpoline_sites' &&
				bad "$name: retpolines but no .retpoline_sites"
			notes="$notes objtool-annotated"
		fi
		notes="$notes no-sse/mmx/x87"
	fi

	say "$name:$notes"
	say "  gpio_drv: ${from_gpio:--}"
	say "  glue: ${from_glue:--}"
	say "  kernel: ${from_kernel:--}"
done

[ -z "$required" ] || say "required flags: $required"
if [ "$fail" = 0 ]; then
	say "OK: $# C++ objects"
else
	say "FAILED"
fi
exit "$fail"
