#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Checks a ledctl built for the board (MIPS32 big-endian) as a firmware
# image would carry it:
#   - an ELF32 big-endian MIPS program;
#   - needing at run time only the C library and its loader (readelf -d:
#     no libstdc++, no libgcc_s, nothing else);
#   - no iostreams linked in (their symbols in the unstripped program);
#   - at most MAX bytes stripped (default 150 KB, 153600);
#   - it runs (qemu-mips-static with Debian's MIPS C library, unless
#     NO_RUN=1, for a program of another C library): --version, and a
#     command without the control file fails with exit 3 and its message.
#
# Usage: tests/tools/check-board-ledctl.sh PROGRAM [MAX]
set -euo pipefail
bin=${1:?usage: check-board-ledctl.sh PROGRAM [MAX]}
max=${2:-153600}
top=$(cd "$(dirname "$0")/../.." && pwd)
say() { echo "ledctl-board: $*"; }
fail() { echo "ledctl-board: FAIL: $*" >&2; exit 1; }
"$top/scripts/deps.sh" binutils-mips-linux-gnu qemu-user-static

[ -f "$bin" ] || fail "no $bin"
hdr=$(mips-linux-gnu-readelf -h "$bin")
for want in "Class: *ELF32" "Data: *2's complement, big endian" "Machine: *MIPS R3000"; do
	grep -Eq "^ *$want\$" <<<"$hdr" || fail "$bin: not '$want': $(grep -E 'Class|Data|Machine' <<<"$hdr" | tr -s ' \n' ' ')"
done

# The C library (glibc's libc.so.6, musl's libc.so) and its loader only.
needed=$(mips-linux-gnu-readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | xargs)
for lib in $needed; do
	[[ $lib =~ ^(libc\.so(\.[0-9]+)?|ld\.so\.1|ld-linux[a-z0-9_.-]*\.so\.[0-9]+|ld-musl-[a-z0-9_-]+\.so\.1)$ ]] ||
		fail "$bin needs $lib at run time (all it needs: $needed)"
done
[ -n "$needed" ] || say "a static program"

# Their symbols, such as the static constructors of the locale's
# instances, survive in the static symbol table of an unstripped program.
streams=$(mips-linux-gnu-nm "$bin" 2>/dev/null |
	grep -Ei 'ios_base|ios_init|ios_failure|locale|ostream|istream|streambuf' | head -n 3 | xargs || true)
[ -z "$streams" ] || fail "$bin links iostreams: $streams"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mips-linux-gnu-strip -o "$tmp/ledctl" "$bin"
size=$(stat -c %s "$tmp/ledctl")
[ "$size" -le "$max" ] || fail "$bin is $size bytes stripped, more than $max"
say "$(basename "$bin"): MIPS32 big-endian, needs ${needed:-nothing}, no iostreams, $size bytes stripped (at most $max)"

[ "${NO_RUN:-0}" = 1 ] && exit 0
run() { qemu-mips-static -L /usr/mips-linux-gnu "$tmp/ledctl" "$@"; }
got=$(run --version) || fail "ledctl --version under qemu-mips: exit $?"
[ "$got" = "ledctl $(cat "$top/VERSION")" ] || fail "ledctl --version printed '$got'"
if [ -e /proc/qv_led ]; then
	say "/proc/qv_led exists here; the missing control file is not tried"
	exit 0
fi
set +e
err=$(run status 2 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" = 3 ] && [ "$err" = "ledctl: /proc/qv_led: not found (is led_drv loaded?)" ] ||
	fail "ledctl status 2 without the module: exit $rc, '$err'"
say "runs under qemu-mips: --version; without the module exit 3 and its message"
